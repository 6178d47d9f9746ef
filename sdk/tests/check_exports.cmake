# Fails unless the library's dynamic symbol table defines exactly the
# exports and the stubs. Run as: cmake -DNM=... -DLIB=... -P check_exports.cmake
execute_process(COMMAND ${NM} -D --defined-only ${LIB}
  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(expected
  DLLCloseHotKey DLLDeviceCalibration DLLDeviceCalibration9 DLLEndCalibration
  DLLGetCalibrationMode DLLGetDeviceInfo DLLGetHotKeyInfo DLLGetPenStatus
  DLLOpenHotKey DLLResetCalibration DLLSaveCalibration DLLSaveCalibration9
  DLLSetCalibrationMode DLLSetHotKeyCalPointCallBack DLLSetHotKeyCallBack
  DLLSetHotKeyInfo DLLSetPenStatusCallBack DLLStartCalibration DLLStartHotKeyCal
  DLLStopHotKeyCal
  _Z12fnNorvashSDKv _ZN11CNorvashSDKC1Ev _ZN11CNorvashSDKC2Ev _ZN11CNorvashSDKaSERKS_
  nNorvashSDK)
set(found "")
string(REPLACE "\n" ";" lines "${out}")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    list(APPEND found "${CMAKE_MATCH_2}")
    # Functions as text symbols, the variable as data.
    if(CMAKE_MATCH_2 STREQUAL "nNorvashSDK")
      if(NOT CMAKE_MATCH_1 MATCHES "[BDG]")
        message(SEND_ERROR "nNorvashSDK is not a data symbol: ${line}")
      endif()
    elseif(NOT CMAKE_MATCH_1 STREQUAL "T")
      message(SEND_ERROR "not a global function: ${line}")
    endif()
  endif()
endforeach()
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  message(FATAL_ERROR "exported symbols differ\n  extra: ${extra}\n  missing: ${missing}")
endif()
list(LENGTH found n)
message(STATUS "${n} symbols, as expected")
