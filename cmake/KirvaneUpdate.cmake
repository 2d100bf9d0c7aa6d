# Build settings of the update checker and the editor's web links, and libsodium for
# the update list's Ed25519 signature. Included from the top level once the shared-code
# target Kirvane exists.
#
# The defaults are placeholders under the reserved .example domain, and the default
# public key is the SHA-256 digest of a sentence (see below): no private key is known
# for it, so a default build trusts no update list at all.
set(KIRVANE_UPDATE_EDITION_SUFFIX "-kels" CACHE STRING
    "Text after KirvaneEffect in the update list's product key and the download file names")
set(KIRVANE_UPDATE_HOST "updates.kel-samples.example" CACHE STRING
    "Host of the update list https://<host>/updates/manifest.json")
set(KIRVANE_MAKER_HOME_PAGE "https://kel-samples.example/" CACHE STRING
    "The maker's home page (https), opened when an update cannot be had")
set(KIRVANE_MAKER_WEB_ADDRESS "kel-samples.example" CACHE STRING
    "The maker's bare host name: the About box and the user manual's host")
# sha256("Tavelorn Kirvane placeholder update key: no private key exists for this value")
set(KIRVANE_UPDATE_PUBLIC_KEY "4c1f461291a1c1fb832c598510f561b55b1092ac319bb2d8816e43f3e36b632e" CACHE STRING
    "Ed25519 public key (64 hex digits) that update lists must be signed with; tools/update-sign makes one")

# The values go into C++ string literals: accept only what they are meant to hold.
set(_kirvane_host_re "^[a-z0-9]([a-z0-9.-]*[a-z0-9])?$")
if(NOT KIRVANE_UPDATE_EDITION_SUFFIX MATCHES "^[A-Za-z0-9._-]*$")
    message(FATAL_ERROR "KIRVANE_UPDATE_EDITION_SUFFIX may hold only letters, digits, '.', '_' and '-'")
endif()
if(NOT KIRVANE_UPDATE_HOST MATCHES "${_kirvane_host_re}")
    message(FATAL_ERROR "KIRVANE_UPDATE_HOST must be a lower-case host name")
endif()
if(NOT KIRVANE_MAKER_WEB_ADDRESS MATCHES "${_kirvane_host_re}")
    message(FATAL_ERROR "KIRVANE_MAKER_WEB_ADDRESS must be a lower-case host name")
endif()
if(NOT KIRVANE_MAKER_HOME_PAGE MATCHES "^https://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "KIRVANE_MAKER_HOME_PAGE must be an https address")
endif()
string(TOLOWER "${KIRVANE_UPDATE_PUBLIC_KEY}" _kirvane_key)
if(NOT _kirvane_key MATCHES "^[0-9a-f]+$")
    message(FATAL_ERROR "KIRVANE_UPDATE_PUBLIC_KEY must be 64 hex digits")
endif()
string(LENGTH "${_kirvane_key}" _kirvane_key_length)
if(NOT _kirvane_key_length EQUAL 64)
    message(FATAL_ERROR "KIRVANE_UPDATE_PUBLIC_KEY must be 64 hex digits (32 bytes)")
endif()

# The key as four little-endian 64-bit words: byte 8w + i is bits 8i..8i+7 of word w.
foreach(word RANGE 3)
    set(_value "")
    foreach(byte RANGE 7)
        math(EXPR _offset "(${word} * 8 + ${byte}) * 2")
        string(SUBSTRING "${_kirvane_key}" ${_offset} 2 _pair)
        set(_value "${_pair}${_value}")
    endforeach()
    set(KIRVANE_UPDATE_KEY_WORD${word} "0x${_value}ULL")
endforeach()

set(KIRVANE_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/KirvaneBuildSettings.h.in"
               "${KIRVANE_GENERATED_DIR}/KirvaneBuildSettings.h" @ONLY)
target_include_directories(Kirvane PUBLIC "${KIRVANE_GENERATED_DIR}")

# libsodium: the system's on Linux, the cross-built static one on Windows.
if(TARGET kirvane_win_sodium)
    target_link_libraries(Kirvane PUBLIC kirvane_win_sodium)
else()
    pkg_check_modules(KIRVANE_SODIUM REQUIRED IMPORTED_TARGET libsodium)
    target_link_libraries(Kirvane PUBLIC PkgConfig::KIRVANE_SODIUM)
endif()

# nlohmann-json reads the update list (header only): the system's on Linux; on Windows the
# same headers through the link that scripts/build-mingw-deps.sh makes in its prefix.
if(TARGET kirvane_win_json)
    target_link_libraries(Kirvane PRIVATE kirvane_win_json)
else()
    find_package(nlohmann_json 3.11 REQUIRED)
    target_link_libraries(Kirvane PRIVATE nlohmann_json::nlohmann_json)
endif()
