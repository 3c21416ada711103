# Clang 16 with libstdc++ 12: the library offers <expected> only when __cpp_concepts is at
# least 202002L, while clang 16 still reports 201907L although it implements everything
# <expected> needs. The macro is raised for this compiler alone; clang 17 reports the value.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
  add_compile_options(-Wno-builtin-macro-redefined -U__cpp_concepts -D__cpp_concepts=202002L)
endif()
