# Each target's include folder, made from the headers it lists (the main build and the Windows
# build, bridge/windows, both include this). Header paths are taken from SUITE_SOURCE_ROOT, the
# root every include is written from: the project's own folder unless set before the include.
if(NOT DEFINED SUITE_SOURCE_ROOT)
  set(SUITE_SOURCE_ROOT ${PROJECT_SOURCE_DIR})
endif()

# suite_headers(TARGET): the include folder of one target, <build>/include/TARGET, holding a link
# to each header (.h, .hpp, .def) the target lists among its sources, at its path from the source
# root (from the build folder for a generated one), so every include keeps its "folder/file.h"
# spelling. A library gives that folder to the targets that link it (PUBLIC, INTERFACE for a
# header-only one), a program or test keeps it to itself: a target sees its own headers and those
# of the targets it links, and a header no dependency lists is not found. Headers include their
# folder's siblings by bare name ("reply.h" next to "numbers.h"), which the links keep working as
# long as the sibling is listed too. suite_all_headers() calls this for every target.
function(suite_headers target)
  get_target_property(type ${target} TYPE)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(stage ${CMAKE_BINARY_DIR}/include/${target})
  set(links "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(h|hpp|def)$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE header)
    # The build folder may lie inside the source tree (build/test), so it is tried first.
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${header} NORMALIZE generated)
    cmake_path(IS_PREFIX SUITE_SOURCE_ROOT ${header} NORMALIZE in_tree)
    if(generated)
      cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${CMAKE_BINARY_DIR} OUTPUT_VARIABLE name)
    elseif(in_tree)
      cmake_path(RELATIVE_PATH header BASE_DIRECTORY ${SUITE_SOURCE_ROOT} OUTPUT_VARIABLE name)
    else()
      message(FATAL_ERROR "${target} lists ${source}, a header outside the source and build trees")
    endif()
    set(link ${stage}/${name})
    list(APPEND links ${link})
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} old)
      if(old STREQUAL header)
        continue()
      endif()
      file(REMOVE ${link})
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${header} ${link} SYMBOLIC)
  endforeach()
  # A header dropped from the list (or moved) must stop being found.
  file(GLOB_RECURSE staged LIST_DIRECTORIES false ${stage}/*)
  foreach(link IN LISTS staged)
    if(NOT link IN_LIST links)
      file(REMOVE ${link})
    endif()
  endforeach()
  if(NOT links)
    return()
  endif()
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  elseif(type STREQUAL "EXECUTABLE")
    set(scope PRIVATE)
  else()
    set(scope PUBLIC)
  endif()
  # Only in the build tree: installed headers (libnestwire-dev) have their own root.
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${stage}>)
endfunction()

# suite_all_headers(): suite_headers for every target made in the project's folders, so a folder
# needs nothing but its headers in its targets' source lists. Called once, after every folder.
function(suite_all_headers)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
        suite_headers(${target})
      endif()
    endforeach()
  endwhile()
endfunction()
