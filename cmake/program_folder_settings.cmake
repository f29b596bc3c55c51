# The program folder's settings file: the shipped optionhub.json is put
# there when the folder has none, or has a copy of a shipped version; a
# file edited in the folder is kept. RECORD lists the SHA-256 of every
# shipped version a configure has seen, so that an old shipped copy is
# replaced when the shipped file changes.
#
# Included: dsvc_place_settings(SHIPPED DEST RECORD). As a script:
#   cmake -DSHIPPED=... -DDEST=... -DRECORD=... -P program_folder_settings.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(dsvc_place_settings shipped dest record)
  file(SHA256 "${shipped}" shipped_hash)
  set(known "")
  if(EXISTS "${record}")
    file(STRINGS "${record}" known)
  endif()
  if(NOT shipped_hash IN_LIST known)
    file(APPEND "${record}" "${shipped_hash}\n")
  endif()
  if(EXISTS "${dest}")
    file(SHA256 "${dest}" dest_hash)
    if(NOT dest_hash IN_LIST known AND NOT dest_hash STREQUAL shipped_hash)
      message(NOTICE "${dest} is edited and kept; copy ${shipped} over it for the shipped settings")
      return()
    endif()
  endif()
  file(COPY_FILE "${shipped}" "${dest}" ONLY_IF_DIFFERENT)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  dsvc_place_settings("${SHIPPED}" "${DEST}" "${RECORD}")
endif()
