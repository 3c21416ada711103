# Reads the QR code of a screen capture with zbarimg, a phone-grade decoder, and fails unless
# it carries exactly the expected text.
#   cmake -DZBARIMG=... -DIMAGE=... -DEXPECTED=... -P CheckQrCapture.cmake
execute_process(COMMAND ${ZBARIMG} --raw -q ${IMAGE}
  OUTPUT_VARIABLE decoded RESULT_VARIABLE failed)
string(REGEX REPLACE "\n$" "" decoded "${decoded}")
if(failed OR NOT decoded STREQUAL EXPECTED)
  message(FATAL_ERROR "${IMAGE}: read \"${decoded}\", expected \"${EXPECTED}\"")
endif()
