# The installable package: the public headers under include/orvanta/, the libraries with the
# exported target Orvanta::orvanta, OrvantaConfig.cmake and orvanta.pc.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# The header a quoted include names, by the project's two include roots; empty for a system one.
function(_orvanta_resolve_include name out)
  set(${out} "" PARENT_SCOPE)
  foreach(root ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    if(EXISTS ${root}/${name})
      set(${out} ${root}/${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Every project header that the given headers (include names) reach, themselves included.
function(orvanta_header_closure out)
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending name)
    if(name IN_LIST seen)
      continue()
    endif()
    _orvanta_resolve_include(${name} file)
    if(NOT file)
      message(FATAL_ERROR "public header ${name} not found")
    endif()
    list(APPEND seen ${name})
    file(STRINGS ${file} lines REGEX "^#include \"")
    foreach(line ${lines})
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" included "${line}")
      _orvanta_resolve_include(${included} found)
      if(found)
        list(APPEND pending ${included})
      endif()
    endforeach()
  endwhile()
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Makes target the library's public face: the closure of the entry headers is copied to the
# build tree's include/orvanta/ (the only include root a host gets, in the tree and installed)
# and installed under include/orvanta/.
function(orvanta_public_headers target)
  orvanta_header_closure(headers ${ARGN})
  set(stage ${PROJECT_BINARY_DIR}/include/orvanta)
  foreach(name ${headers})
    _orvanta_resolve_include(${name} file)
    configure_file(${file} ${stage}/${name} COPYONLY)
    get_filename_component(dir ${name} DIRECTORY)
    install(FILES ${file} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/orvanta/${dir})
  endforeach()
  # The include-layering check reads the list.
  list(JOIN headers "\n" text)
  file(WRITE ${PROJECT_BINARY_DIR}/orvanta-public-headers.txt "${text}\n")
  target_include_directories(${target} INTERFACE $<BUILD_INTERFACE:${stage}>
                                                  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/orvanta>)
endfunction()

# The project's libraries that target links, directly or not, and the imported targets among them.
function(_orvanta_link_closure target libraries imported)
  set(pending ${target})
  set(own "")
  set(outside "")
  while(pending)
    list(POP_FRONT pending item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" item "${item}")
    if(item IN_LIST own OR item IN_LIST outside OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(is_imported ${item} IMPORTED)
    if(is_imported)
      list(APPEND outside ${item})
      continue()
    endif()
    list(APPEND own ${item})
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${libraries} ${own} PARENT_SCOPE)
  set(${imported} ${outside} PARENT_SCOPE)
endfunction()

# Installs target (the public face) with every library it links, the CMake package and the
# pkg-config file. The imported targets of system libraries are made again by the package from
# the host's own pkg-config modules; Threads and nlohmann_json are found as packages.
function(orvanta_install_package target)
  _orvanta_link_closure(${target} libraries imported)
  set_target_properties(${target} PROPERTIES EXPORT_NAME orvanta)
  install(TARGETS ${libraries} EXPORT OrvantaTargets
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  # The archives are installed without their debugging information, which is most of their size
  # and goes into every host's link; the build tree keeps it. Their symbol tables stay (a
  # host links against them), so only the debugging sections go.
  if(ORVANTA_INSTALL_STRIPPED AND CMAKE_STRIP)
    foreach(lib ${libraries})
      get_target_property(kind ${lib} TYPE)
      if(kind STREQUAL "STATIC_LIBRARY")
        install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${lib}>\"
          COMMAND_ERROR_IS_FATAL ANY)")
      endif()
    endforeach()
  endif()
  install(EXPORT OrvantaTargets NAMESPACE Orvanta:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/orvanta/resources)

  set(system_targets "")
  set(pc_system_libs "")
  set(pc_requires "")
  foreach(item ${imported})
    if(item STREQUAL "Threads::Threads" OR item STREQUAL "nlohmann_json::nlohmann_json")
      continue()
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    # orvanta.pc names the library by its -l name and requires its pkg-config modules (their
    # flags), never this machine's paths: a host links with its own system's -dev packages.
    foreach(lib ${links})
      if(lib MATCHES "^-")
        list(APPEND pc_system_libs ${lib})
      else()
        get_filename_component(name ${lib} NAME_WE)
        string(REGEX REPLACE "^lib" "" name "${name}")
        list(APPEND pc_system_libs "-l${name}")
      endif()
    endforeach()
    string(REGEX REPLACE "^PkgConfig::" "" prefix "${item}")
    get_property(modules GLOBAL PROPERTY ORVANTA_PC_MODULES_${prefix})
    if(NOT modules)
      message(FATAL_ERROR "${item} was not found through orvanta_system_library: the package cannot name it")
    endif()
    list(APPEND pc_requires ${modules})
    # The package finds the same modules on the host's machine, as the target the archives name.
    list(JOIN modules " " module_words)
    string(APPEND system_targets "_orvanta_system_library(${prefix} ${module_words})\n")
  endforeach()
  set(ORVANTA_SYSTEM_TARGETS "${system_targets}")
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvantaConfig.cmake.in
    ${PROJECT_BINARY_DIR}/OrvantaConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta
    PATH_VARS CMAKE_INSTALL_DATADIR)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvantaConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/OrvantaConfig.cmake ${PROJECT_BINARY_DIR}/OrvantaConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Orvanta)

  # pkg-config: the static archives in one group (they refer to each other), then the system
  # libraries.
  set(pc_own "")
  foreach(lib ${libraries})
    get_target_property(kind ${lib} TYPE)
    if(kind STREQUAL "STATIC_LIBRARY")
      string(APPEND pc_own " -l${lib}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES pc_system_libs)
  list(REMOVE_DUPLICATES pc_requires)
  list(JOIN pc_system_libs " " ORVANTA_PC_SYSTEM_LIBS)
  list(JOIN pc_requires ", " ORVANTA_PC_REQUIRES_PRIVATE)
  set(ORVANTA_PC_OWN_LIBS "${pc_own}")
  # The prefix is found from the file's own folder, so an install that is copied or moved
  # elsewhere still names its own headers and libraries.
  file(RELATIVE_PATH pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(ORVANTA_PC_PREFIX "\${pcfiledir}/${pc_up}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/orvanta.pc.in ${PROJECT_BINARY_DIR}/orvanta.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/orvanta.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endfunction()
