# Checks the include edges between folders against the layering:
#   platform/ includes nothing from src/;
#   inside src/ a folder includes its own headers and those of folders below it, in this order:
#     foundation, protocol, persistence, session, files, linkpreview, engine, views, cells, content,
#     screens,
#     facade;
#   examples/ include the library's public headers only (and their own folder);
#   a src/ folder's library names in its DEPS exactly the src/ folders (and platform) it includes;
#   in the folders of one_way, no two classes include each other: an owner calls its helpers, and
#   they return what it is to do.
# cmake -DSOURCE_DIR=... -DPUBLIC_HEADERS=<file with one include name a line> -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)
set(order foundation protocol persistence session files linkpreview engine views cells content screens facade)

# Edges that exist today and are on their way out; each names the including folder and the
# header.
set(allowed_exceptions)

# Folders under src/ whose classes call one way.
set(one_way session)

file(STRINGS ${PUBLIC_HEADERS} public_headers)

function(folder_of name out)
  # The project folder an include name or a file path belongs to: platform, src/<area>, examples
  # or tests; empty for a system header.
  if(name MATCHES "^platform/" AND EXISTS ${SOURCE_DIR}/${name})
    set(${out} platform PARENT_SCOPE)
  elseif(name MATCHES "^examples/" AND EXISTS ${SOURCE_DIR}/${name})
    set(${out} examples PARENT_SCOPE)
  elseif(EXISTS ${SOURCE_DIR}/src/${name})
    string(REGEX REPLACE "/.*" "" area "${name}")
    set(${out} src/${area} PARENT_SCOPE)
  elseif(name MATCHES "^(tests|tools|bench)/" AND EXISTS ${SOURCE_DIR}/${name})
    string(REGEX REPLACE "/.*" "" top "${name}")
    set(${out} ${top} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp
  ${SOURCE_DIR}/examples/*.h ${SOURCE_DIR}/examples/*.cpp)

set(violations "")
foreach(file ${files})
  if(file MATCHES "^src/")
    string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" area "${file}")
    list(FIND order ${area} rank)
    if(rank LESS 0)
      list(APPEND violations "${file}: the folder src/${area} has no place in the layering")
      continue()
    endif()
    set(kind src)
  elseif(file MATCHES "^platform/")
    set(kind platform)
  else()
    set(kind examples)
  endif()

  file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
    folder_of(${name} target)
    if(target STREQUAL "")
      continue()
    endif()
    if(kind STREQUAL "src")
      string(REGEX REPLACE "^src/" "" used "${target}")
      if(NOT used STREQUAL area)
        list(APPEND uses_${area} ${used})
      elseif(area IN_LIST one_way)
        # A class is its header and its source: what either includes, the class includes.
        string(REGEX REPLACE "\\.(h|cpp)$" "" unit "${file}")
        string(REGEX REPLACE "\\.h$" "" included "src/${name}")
        if(NOT included STREQUAL unit)
          list(APPEND one_way_units ${unit})
          list(APPEND includes_${unit} ${included})
        endif()
      endif()
    endif()
    set(bad "")
    if(kind STREQUAL "platform")
      if(NOT target STREQUAL "platform")
        set(bad "platform includes ${target}")
      endif()
    elseif(kind STREQUAL "src")
      if(target MATCHES "^src/")
        string(REGEX REPLACE "^src/" "" target_area "${target}")
        list(FIND order ${target_area} target_rank)
        if(target_rank LESS 0 OR target_rank GREATER rank)
          if(NOT "${area} -> ${name}" IN_LIST allowed_exceptions)
            set(bad "src/${area} includes ${target}, which is above it")
          endif()
        endif()
      elseif(NOT target STREQUAL "platform")
        set(bad "src/${area} includes ${target}")
      endif()
    else()
      if(NOT target STREQUAL "examples" AND NOT name IN_LIST public_headers)
        set(bad "a host includes ${name}, which is not a public header")
      endif()
    endif()
    if(bad)
      list(APPEND violations "${file}: #include \"${name}\": ${bad}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES one_way_units)
foreach(unit ${one_way_units})
  foreach(included ${includes_${unit}})
    if(unit STRLESS included AND unit IN_LIST includes_${included})
      list(APPEND violations "${unit} and ${included} include each other: the calls between them go both ways")
    endif()
  endforeach()
endforeach()

# A library links what its folder includes, named rather than reached through another library:
# a dependency that goes away elsewhere then cannot take it along.
foreach(area ${order})
  set(used ${uses_${area}})
  list(REMOVE_DUPLICATES used)
  file(READ ${SOURCE_DIR}/src/${area}/CMakeLists.txt cmake_text)
  string(REGEX MATCHALL "orvanta_(add_src_library|[a-z]+)" named "${cmake_text}")
  set(deps "")
  foreach(item ${named})
    string(REGEX REPLACE "^orvanta_" "" dep "${item}")
    if(NOT dep STREQUAL area AND (dep STREQUAL "platform" OR dep IN_LIST order))
      list(APPEND deps ${dep})
    endif()
  endforeach()
  foreach(dep ${used})
    if(NOT dep IN_LIST deps)
      list(APPEND violations "src/${area}/CMakeLists.txt: includes ${dep} but does not name orvanta_${dep}")
    endif()
  endforeach()
  foreach(dep ${deps})
    if(NOT dep IN_LIST used)
      list(APPEND violations "src/${area}/CMakeLists.txt: names orvanta_${dep}, which it does not include")
    endif()
  endforeach()
endforeach()

list(LENGTH files count)
if(violations)
  list(JOIN violations "\n" text)
  message(FATAL_ERROR "include edges against the layering:\n${text}")
endif()
message(STATUS "include layering holds over ${count} files")
