# Adds the fuzz targets to a build whose top-level list does not add them itself:
# given as CMAKE_PROJECT_Quorvel_INCLUDE, it runs at project() and defers the fuzz
# list to the end of the top-level list, when the core target and the compile
# settings exist. (A deferred call may not create a subdirectory, so the list is
# included; its executables then land in the top of the build tree.)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL include ${CMAKE_SOURCE_DIR}/tests/fuzz/CMakeLists.txt)
