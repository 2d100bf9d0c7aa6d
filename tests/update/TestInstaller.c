/* A stand-in installer for the Windows tests: leaves "installer-ran.txt" beside itself. */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int main (void)
{
    wchar_t path[MAX_PATH + 32];
    DWORD length = GetModuleFileNameW (NULL, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 1;

    wchar_t* slash = wcsrchr (path, L'\\');
    if (slash == NULL)
        return 1;
    wcscpy (slash + 1, L"installer-ran.txt");

    FILE* marker = _wfopen (path, L"w");
    if (marker == NULL)
        return 1;
    fputs ("started\n", marker);
    fclose (marker);
    return 0;
}
