# A library's headers are included under its folder's name ("api/http.h"), through an include
# folder of its own in the build tree that holds that name alone. A target so sees the headers of
# what it links and no others: an include across a line the structure forbids does not compile.
#
# ziz_headers(TARGET NAME [FILES header...]): the current source folder as NAME/, or only the
# given headers of it.
function(ziz_headers target name)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" FILES)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  if(arg_FILES)
    file(MAKE_DIRECTORY ${root}/${name})
    foreach(header IN LISTS arg_FILES)
      file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${root}/${name}/${header} SYMBOLIC)
    endforeach()
  elseif(NOT IS_SYMLINK ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${name} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
