// The tests' precompiled header is made with this program; it does nothing itself.
int main()
{
    return 0;
}
