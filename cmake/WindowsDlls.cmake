# The two JNI DLLs on Windows.
#
# A VM loads "Dalvex.dll" and "Pentrel.dll", so no "lib" prefix. On 32-bit a .def file gives the
# decorated names a 32-bit VM looks up ("_Java_..._Open@8"), and JNIEXPORT stays empty so that
# the compiler adds no undecorated export of its own; a wrong argument size fails the link. On
# 64-bit JNIEXPORT exports the plain JNI names.
foreach(dll Dalvex Pentrel)
  set_target_properties(${dll} PROPERTIES PREFIX "" IMPORT_PREFIX "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_sources(${dll} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/${dll}-i686.def)
    target_compile_definitions(${dll} PRIVATE JNIEXPORT=)
  endif()
endforeach()
