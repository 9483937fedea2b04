# Sources are listed by hand in each CMakeLists.txt so the targets state what they contain. This
# check keeps the lists honest: a .c/.cpp file under `dir` that no list names stops the
# configuration (the glob is re-evaluated on every build, so a new file is caught at once).
function(tarvik_check_listed dir)
  file(GLOB_RECURSE present RELATIVE "${dir}" CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  foreach(file ${present})
    if(NOT file IN_LIST ARGN)
      message(FATAL_ERROR "${dir}/${file} is not listed in a CMakeLists.txt source list")
    endif()
  endforeach()
endfunction()
