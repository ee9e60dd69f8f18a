# quellmoor_require(): stops the configure when a part of the build lacks what it needs, naming every
# missing piece at once with the Debian packages that bring it, so that one apt-get fixes the lot.

# quellmoor_require(<part> <found> <what> <packages> [<found> <what> <packages>]...)
#   <found>     a variable that is true when the piece was found (a *_FOUND, or a find_program result)
#   <what>      the piece, as a reader would name it
#   <packages>  the Debian packages that provide it, separated by spaces
function(quellmoor_require part)
  set(entries ${ARGN})
  set(missing "")
  set(packages "")
  while(entries)
    list(LENGTH entries left)
    if(left LESS 3)
      message(FATAL_ERROR "quellmoor_require: <found> <what> <packages> come in threes")
    endif()
    list(POP_FRONT entries found what debian)
    if(NOT ${found})
      list(APPEND missing "${what}")
      separate_arguments(debian UNIX_COMMAND "${debian}")
      list(APPEND packages ${debian})
    endif()
  endwhile()
  if(missing)
    list(REMOVE_DUPLICATES packages)
    list(POP_BACK missing last)
    if(missing)
      list(JOIN missing ", " missing)
      set(missing "${missing} and ${last}")
    else()
      set(missing "${last}")
    endif()
    list(LENGTH packages count)
    list(JOIN packages " " packages)
    set(them them)
    if(count EQUAL 1)
      set(them it)
    endif()
    message(FATAL_ERROR
      "Missing for ${part}: ${missing}. On Debian 12 install ${them} with\n"
      "  sudo apt-get install ${packages}\n"
      "(scripts/install-deps.sh does that for the project's scripts). Elsewhere, point CMAKE_PREFIX_PATH "
      "at where they are installed.")
  endif()
endfunction()
