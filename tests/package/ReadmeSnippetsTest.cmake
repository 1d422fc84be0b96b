# cmake -DBUILD_DIR=... -DREADME=... -DWORK_DIR=... "-DCOMPILERS=c++;clang++" -P ReadmeSnippetsTest.cmake
#
# Every ```cpp block of the README compiles as written against the installed package, with each
# compiler given and -Wall -Wextra -Werror. A block is a host's code: its #include lines go at the
# top of a file of its own and the rest becomes the body of a function, where `messaging` (the
# Messaging object the README's first block creates) is at hand.
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/InstallInto.cmake)
file(GLOB pc_file ${prefix}/lib*/pkgconfig/orvanta.pc ${prefix}/lib/*/pkgconfig/orvanta.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags orvanta)
string(STRIP "${output}" cflags)
separate_arguments(cflags UNIX_COMMAND "${cflags}")
# The README's host build hands the bundle's folder to the code as ORVANTA_RESOURCES.
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --variable=resourcesdir orvanta)
string(STRIP "${output}" resources_dir)
list(APPEND cflags "-DORVANTA_RESOURCES=\"${resources_dir}\"")

file(READ ${README} text)
set(opening "```cpp\n")
string(LENGTH "${opening}" opening_length)
set(count 0)
set(position 0)
set(failures "")
set(failed_lines "")
while(TRUE)
  string(SUBSTRING "${text}" ${position} -1 rest)
  string(FIND "${rest}" "${opening}" start)
  if(start EQUAL -1)
    break()
  endif()
  math(EXPR body_start "${position} + ${start} + ${opening_length}")
  string(SUBSTRING "${text}" ${body_start} -1 after)
  string(FIND "${after}" "\n```" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "a ```cpp block of ${README} is not closed")
  endif()
  string(SUBSTRING "${after}" 0 ${end} block)
  math(EXPR position "${body_start} + ${end} + 4")
  math(EXPR count "${count} + 1")
  # The README's line where the block's code starts.
  string(SUBSTRING "${text}" 0 ${body_start} above)
  string(REGEX MATCHALL "\n" newlines "${above}")
  list(LENGTH newlines line)
  math(EXPR line "${line} + 1")

  string(REGEX MATCHALL "#include [^\n]*" includes "${block}")
  list(JOIN includes "\n" includes)
  string(REGEX REPLACE "#include [^\n]*\n?" "" body "${block}")
  set(source ${WORK_DIR}/snippet-${count}.cpp)
  file(WRITE ${source}
    "// ${README}, line ${line}\n${includes}\n\n#include <memory>\nnamespace orvanta {\nclass Messaging;\n}\n\n"
    "void readmeSnippet([[maybe_unused]] const std::shared_ptr<orvanta::Messaging>& messaging) {\n{\n${body}\n}\n}\n")
  foreach(cxx ${COMPILERS})
    execute_process(COMMAND ${cxx} ${cflags} -Wall -Wextra -Werror -c ${source} -o ${source}.o
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      file(READ ${source} written)
      string(APPEND failures "\n==== the README's C++ block at line ${line} does not compile with ${cxx}:\n"
                             "${out}${err}\n---- as compiled:\n${written}")
      list(APPEND failed_lines ${line})
    endif()
  endforeach()
endwhile()
if(count EQUAL 0)
  message(FATAL_ERROR "no ```cpp block found in ${README}")
endif()
if(failed_lines)
  list(REMOVE_DUPLICATES failed_lines)
  message(FATAL_ERROR "C++ blocks of the README that do not compile (at lines ${failed_lines}):${failures}")
endif()
message(STATUS "${count} C++ blocks of the README compile with ${COMPILERS}")
file(REMOVE_RECURSE ${WORK_DIR})
