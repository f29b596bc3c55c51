# Each layer's headers are visible only to the targets that link the layer.
# A layer's target gets an include folder of its own in the build tree,
# holding links to just the source folders it owns, so that an include
# the layering does not allow fails to compile.

# Links LINK, below the layer's include folder, to SOURCE in the tree.
function(dsvc_layer_link source link)
  if(NOT IS_SYMLINK ${link})
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${source} ${link} SYMBOLIC)
  endif()
endfunction()

# Gives TARGET, and what links it, the include folder ROOT.
function(dsvc_layer_include target root)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

function(dsvc_expose target)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  foreach(folder IN LISTS ARGN)
    dsvc_layer_link(${CMAKE_SOURCE_DIR}/${folder} ${root}/${folder})
  endforeach()
  dsvc_layer_include(${target} ${root})
endfunction()

# Like dsvc_expose, for a folder of which only some headers are the layer's
# face: links to just those files, so that the rest of the folder (a
# subfolder of private headers, say) stays out of every other target's
# reach. FOLDER is relative to the source tree; HEADERS to FOLDER.
function(dsvc_expose_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  # A build tree that once linked the whole folder holds a link in place of
  # the folder of links.
  if(IS_SYMLINK ${root}/${folder})
    file(REMOVE ${root}/${folder})
  endif()
  foreach(header IN LISTS ARGN)
    dsvc_layer_link(${CMAKE_SOURCE_DIR}/${folder}/${header} ${root}/${folder}/${header})
  endforeach()
  dsvc_layer_include(${target} ${root})
endfunction()
