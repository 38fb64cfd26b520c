# SPDX-License-Identifier: MIT
# Puts the interface font (Vietnamese coverage, from fonts-dejavu-core) into
# the build's content folder; the TTF files are not kept in the source tree.
set(KELVORA_FONT_SOURCE_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder holding DejaVuSans.ttf")
set(KELVORA_FONT_FILES DejaVuSans.ttf DejaVuSans-Bold.ttf)
if(KELVORA_PREBUILT_CONTENT_DIR)
  return()
endif()
foreach(font ${KELVORA_FONT_FILES})
  if(EXISTS "${KELVORA_FONT_SOURCE_DIR}/${font}")
    file(COPY "${KELVORA_FONT_SOURCE_DIR}/${font}" DESTINATION "${CMAKE_BINARY_DIR}/content/Fonts")
  else()
    message(WARNING "Font ${font} not found in ${KELVORA_FONT_SOURCE_DIR} (install fonts-dejavu-core); "
                    "the interface falls back to the system font folder at run time")
  endif()
endforeach()
