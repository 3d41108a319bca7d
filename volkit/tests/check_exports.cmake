# Compares the library's dynamic symbols with the names in the version script
# and with the export table: exactly these 32 leave the library, nothing else.
set(EXPORT_TABLE
  _InitAllController_ _GetControllerInfo_ _GetSataPortInfo_ _GetRaidPortInfo_
  _GetAvailableDisks_ _GetAvailableRaids_ _GetAvailableFreeDisks_ _GetFirmwareInfo_
  _ConfigRaid_ _CalculateRaidSize_ _GetDiskSmartInfo_ _GetRaidRebuildingPercentage_
  _FirmwareUpdate_ _FirmwareUpdatePercentage_ _GetNotificationFlag_ _ControllerEvent_
  _SetSpareDisk_ _SetVendorID_ _ModifyRaidModelName_ _ModifyRaidPassword_
  _GetHwMonitorInfo_ _SetNotifyFlag_ _RebootSystem_ _SetAlarmMute_
  _IdentifyDisk_ _SetRebuildPriority_ _SetStandbyTimer_ _IsFirmwareInfoMatched_
  _ReadAESKeyInfo_ _WriteAESKeyInfo_ _ControllerSerialNum2Id_ _ShowControllerIndex_)
list(LENGTH EXPORT_TABLE table_size)
if(NOT table_size EQUAL 32)
  message(FATAL_ERROR "the export table lists ${table_size} names, not 32")
endif()

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(exported "")
foreach(line IN LISTS lines)
  if(line MATCHES " [TDBRWV] ([A-Za-z_][A-Za-z0-9_]*)(@@?[A-Za-z0-9_]+)?$")
    list(APPEND exported "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_ITEM exported VOLKIT_1)
file(READ ${MAP} map)
string(REGEX MATCHALL "_[A-Za-z0-9]+_" listed "${map}")
list(SORT exported)
list(SORT listed)
if(NOT exported STREQUAL listed)
  message(FATAL_ERROR "exported: ${exported}\nlisted: ${listed}")
endif()
set(table ${EXPORT_TABLE})
list(SORT table)
if(NOT exported STREQUAL table)
  set(missing ${table})
  list(REMOVE_ITEM missing ${exported})
  set(extra ${exported})
  list(REMOVE_ITEM extra ${table})
  message(FATAL_ERROR "not the export table; missing: ${missing}; not in the table: ${extra}")
endif()
list(LENGTH exported n)
message(STATUS "${n} exported symbols match the version script and the export table")
