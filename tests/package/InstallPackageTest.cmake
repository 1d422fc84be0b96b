# cmake -DBUILD_DIR=... -DHOST_DIR=... -DWORK_DIR=... -DCXX=... [-DHOST_SANITIZE_FLAGS=...] [-DEXPECT_STRIPPED=ON]
#       -P InstallPackageTest.cmake
include(${CMAKE_CURRENT_LIST_DIR}/InstallInto.cmake)

# Only the public face is installed: the facade's headers and what they include, no more.
foreach(internal engine persistence/stack session/model/QVModel.h)
  if(EXISTS ${prefix}/include/orvanta/${internal})
    message(FATAL_ERROR "internal header installed: include/orvanta/${internal}")
  endif()
endforeach()
if(NOT EXISTS ${prefix}/include/orvanta/facade/Messaging.h)
  message(FATAL_ERROR "include/orvanta/facade/Messaging.h is not installed")
endif()

# The archives are installed without their debugging information (their symbol tables stay).
file(GLOB archives ${prefix}/lib*/*.a ${prefix}/lib/*/*.a)
if(NOT archives)
  message(FATAL_ERROR "no library archive is installed")
endif()
if(EXPECT_STRIPPED)
  find_program(READELF readelf REQUIRED)
  foreach(archive ${archives})
    run("reading ${archive}" ${READELF} -S -W ${archive})
    if(output MATCHES "\\.debug_info")
      message(FATAL_ERROR "${archive} is installed with its debugging information")
    endif()
    run("reading the symbols of ${archive}" ${READELF} -s -W ${archive})
    if(NOT output MATCHES "GLOBAL")
      message(FATAL_ERROR "${archive} is installed without its symbol table")
    endif()
  endforeach()
endif()

# The CMake package finds the system libraries on the host's machine (pkg-config, as orvanta.pc
# does): it names no library file, system folder or folder of this build.
file(GLOB cmake_files ${prefix}/lib*/cmake/Orvanta/*.cmake ${prefix}/lib/*/cmake/Orvanta/*.cmake)
if(NOT cmake_files)
  message(FATAL_ERROR "OrvantaConfig.cmake is not installed")
endif()
get_filename_component(source_root ${HOST_DIR}/../../.. REALPATH)
foreach(cmake_file ${cmake_files})
  file(READ ${cmake_file} cmake_text)
  string(FIND "${cmake_text}" "${BUILD_DIR}" build_at)
  string(FIND "${cmake_text}" "${source_root}" source_at)
  # An absolute library file (the install's own archives are named from ${_IMPORT_PREFIX}).
  if(cmake_text MATCHES "[\";( ]/[^\";( ]+\\.(so|a)[\";) \n.]|/usr/" OR NOT build_at EQUAL -1 OR NOT source_at EQUAL -1)
    message(FATAL_ERROR "${cmake_file} names a path of this machine: ${CMAKE_MATCH_0}\n${cmake_text}")
  endif()
endforeach()

# Where pkg-config finds none of them, the package is not found and says which modules it needs.
file(MAKE_DIRECTORY ${WORK_DIR}/no-modules)
execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${WORK_DIR}/no-modules PKG_CONFIG_PATH=
                        ${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/cmake-host-bare -G Ninja
                        -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT "${out}${err}" MATCHES "Orvanta needs the pkg-config modules [a-z]")
  message(FATAL_ERROR "a host without the system libraries' modules configured (${rc}):\n${out}\n${err}")
endif()

# find_package(Orvanta), by a host that sets no language standard of its own
run("configuring the host" ${CMAKE_COMMAND} -S ${HOST_DIR} -B ${WORK_DIR}/cmake-host -G Ninja
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix}
    "-DCMAKE_CXX_FLAGS=${HOST_SANITIZE_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_SANITIZE_FLAGS}")
run("building the host" ${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-host)
run("running the host" ${WORK_DIR}/cmake-host/orvanta_host ${WORK_DIR}/container-cmake)
if(NOT output MATCHES "created Messaging" OR NOT output MATCHES "host colour on screen"
   OR NOT output MATCHES "host tap on the list" OR NOT output MATCHES "host tap fired")
  message(FATAL_ERROR "the host did not create Messaging, see its colour and tap and have its tap fire: ${output}")
endif()

# The README's host against the local back end, twice with one container.
run("following a conversation as the README's host" bash ${CMAKE_CURRENT_LIST_DIR}/follow-twice.sh
    ${BUILD_DIR} ${WORK_DIR}/cmake-host/orvanta_follow ${WORK_DIR}/follow)

# orvanta.pc
file(GLOB pc_file ${prefix}/lib*/pkgconfig/orvanta.pc ${prefix}/lib/*/pkgconfig/orvanta.pc)
if(NOT pc_file)
  message(FATAL_ERROR "orvanta.pc is not installed")
endif()
file(RELATIVE_PATH pc_relative ${prefix} ${pc_file})
# It finds the prefix from its own place, names the system libraries by their -l names and
# pkg-config modules (a host on another machine links with its own -dev packages), no path of
# this one.
file(READ ${pc_file} pc_text)
if(NOT pc_text MATCHES "^prefix=\\\${pcfiledir}(/\\.\\.)+\n")
  message(FATAL_ERROR "orvanta.pc does not find its prefix from its own folder:\n${pc_text}")
endif()
string(REGEX REPLACE "^prefix=[^\n]*\n" "" pc_rest "${pc_text}")
string(FIND "${pc_text}" "${prefix}" prefix_at)
if(NOT prefix_at EQUAL -1 OR pc_rest MATCHES "\\.so|\\.a[ \n]|/usr/|\\.\\./")
  message(FATAL_ERROR "orvanta.pc names a path of this machine:\n${pc_text}")
endif()
if(NOT pc_text MATCHES "Requires.private: [^\n]*libcurl")
  message(FATAL_ERROR "orvanta.pc does not require the system libraries' modules:\n${pc_text}")
endif()

# A copied or moved install builds its hosts from where it is now.
set(moved ${WORK_DIR}/moved/prefix)
file(MAKE_DIRECTORY ${WORK_DIR}/moved)
file(RENAME ${prefix} ${moved})
get_filename_component(pc_dir ${moved}/${pc_relative} DIRECTORY)
run("pkg-config" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --cflags --libs orvanta)
string(STRIP "${output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run("pkg-config resources" ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${pc_dir} pkg-config --variable=resourcesdir orvanta)
string(STRIP "${output}" resources)
# Its own folders are named under the moved install, and the old place nowhere.
get_filename_component(pc_libdir ${pc_dir} DIRECTORY)
set(wanted ${moved}/include/orvanta ${pc_libdir} ${moved}/share/orvanta/resources)
set(found "")
foreach(item ${flags} ${resources})
  string(FIND "${item}" "${prefix}/" old_at)
  if(NOT old_at EQUAL -1)
    message(FATAL_ERROR "pkg-config names the install's old place: ${item}")
  endif()
  if(item MATCHES "^(-I|-L)?(/.+)$")
    get_filename_component(real ${CMAKE_MATCH_2} REALPATH)
    list(APPEND found ${real})
  endif()
endforeach()
foreach(folder ${wanted})
  get_filename_component(real ${folder} REALPATH)
  list(FIND found ${real} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "pkg-config does not name ${folder} of the moved install: ${flags} ${resources}")
  endif()
endforeach()
run("building the host with pkg-config" ${CXX} ${HOST_DIR}/main.cpp -DORVANTA_HOST_RESOURCES="${resources}"
    ${flags} ${HOST_SANITIZE_FLAGS} -o ${WORK_DIR}/pc-host)
run("running the pkg-config host" ${WORK_DIR}/pc-host ${WORK_DIR}/container-pc)
if(NOT output MATCHES "created Messaging" OR NOT output MATCHES "host colour on screen"
   OR NOT output MATCHES "host tap on the list" OR NOT output MATCHES "host tap fired")
  message(FATAL_ERROR "the pkg-config host did not create Messaging, see its colour and tap and have its tap fire: ${output}")
endif()

file(REMOVE_RECURSE ${WORK_DIR})
