# One place for warnings and strict Qt settings; every target links ruz_warnings.
add_library(ruz_warnings INTERFACE)
target_compile_options(ruz_warnings INTERFACE
    -Wall -Wextra -Wshadow -Wold-style-cast -Wnon-virtual-dtor)
if(RUZ_WERROR)
    target_compile_options(ruz_warnings INTERFACE -Werror)
endif()
target_compile_definitions(ruz_warnings INTERFACE
    QT_NO_CAST_FROM_ASCII QT_NO_CONTEXTLESS_CONNECT QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)

if(RUZ_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(RUZ_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# The demo shard's programs are packed into its patch archives and file store at the best
# compression each time a test makes a shard. Under AddressSanitizer they grow to 20 MB, half of
# it relocations and line tables: linked at a fixed address and with packed line tables, they
# take half the time to pack, and the reports still name file and line.
function(ruz_pack_friendly_program target)
    if(RUZ_SANITIZE AND NOT RUZ_SANITIZE STREQUAL "thread")
        target_link_options(${target} PRIVATE -no-pie LINKER:--compress-debug-sections=zlib)
    endif()
endfunction()
