// The test programs' shared precompiled header is built with this file (see tests/CMakeLists.txt);
// it holds no code of its own.
