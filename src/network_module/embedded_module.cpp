// The network module's file inside the program (see network_module.cpp). The assembler copies the
// built module in; ccache does not cache a source with .incbin, so a changed module always comes
// in whole. RUZ_NETWORK_MODULE_FILE is its path, given by the build.
asm(".pushsection .rodata.ruz_network_module,\"a\"\n"
    ".balign 64\n"
    ".globl ruz_network_module_image\n"
    ".hidden ruz_network_module_image\n"
    "ruz_network_module_image:\n"
    ".incbin \"" RUZ_NETWORK_MODULE_FILE "\"\n"
    ".globl ruz_network_module_image_end\n"
    ".hidden ruz_network_module_image_end\n"
    "ruz_network_module_image_end:\n"
    ".popsection\n");
