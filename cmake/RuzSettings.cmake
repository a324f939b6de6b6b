# Build settings compiled into the launcher (see README, "Build settings").
set(RUZ_DOWNLOAD_HOST "download.theqm.example" CACHE STRING
    "Host of the built-in download base URL http://<host>/downloads/dididorid_neu/")
set(RUZ_MIRRORS "" CACHE STRING
    "Built-in mirror list: base URLs ending in / separated by blanks (RUZivoduvSpiegel.txt in the download folder or beside the launcher wins)")
set(RUZ_LOGIN_SERVER_HOST "login.theqm.example" CACHE STRING
    "Host name of the shard's login servers written into login.cfg")
set(RUZ_CREDIT_CAPTION "TheQM Staff" CACHE STRING "Credit caption on the banner")
set(RUZ_PASSWORD_SCRAMBLE_KEY "0x13" CACHE STRING
    "Byte that scrambles the stored password in Optionen.dat (changing it invalidates stored passwords)")
set(RUZ_UNPACK_LIMIT_MIB "4096" CACHE STRING
    "Most that one patch archive may unpack to, in MiB (beyond 8 MiB also at most 100 times its size)")
set(RUZ_RELEASE_PUBLIC_KEY "" CACHE STRING
    "Public key (the line ruz-tool keygen prints) the shard's release list must be signed with; empty: downloads are not checked")
set(RUZ_EXTRA_CA_FILE "" CACHE STRING
    "PEM file of a CA trusted for https download URLs besides the system's (RUZivoduvCA.pem beside the launcher is used too)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
    ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
