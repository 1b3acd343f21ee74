// The shared libraries' one source of their own: each is its folder's archive
// linked in whole (src/gui/CMakeLists.txt), but CMake wants a source.
