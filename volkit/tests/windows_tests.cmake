# The Windows cross build's tests, run under Wine: everything that runs in
# one process against the in-process emulator or memory drives, and the
# Windows drive layer against image files named by VOLKIT_DRIVES. The tests
# that need loop devices, the emulator daemon (FUSE), fork or /proc stay on
# Linux, where the same paths through the drive seam are covered.
set(portable_tests
  codec_vectors controller_event discovery_faults discovery event_compare firmware_info
  firmware_update inproc_drive_identity kept_sectors lock_sector_hostile lock_sector mailbox
  monitor queries raid_config raid_table records selections settings_blocks settings transport
  wire_le windows_drive)
list(TRANSFORM portable_tests APPEND _test.cpp)
add_executable(volkit_tests ${portable_tests})
target_link_libraries(volkit_tests PRIVATE volkit_test_support volkit_emu_inproc GTest::gtest_main
  test_state_folder test_no_host_drives nlohmann_json::nlohmann_json)
# Wine reaches the host's files through drive Z:.
target_compile_definitions(volkit_tests PRIVATE
  VOLKIT_TEST_DATA="Z:${CMAKE_CURRENT_SOURCE_DIR}/data" VOLKIT_DLL="Z:$<TARGET_FILE:volkit>")
# The DLL is loaded by name at run time, as a Windows program would; a
# second process holds the machine-wide locks.
add_executable(volkit_hold_lock tools/hold_lock.cpp)
target_link_libraries(volkit_hold_lock PRIVATE volkit_core)
add_dependencies(volkit_tests volkit volkit_hold_lock)
target_compile_definitions(volkit_tests PRIVATE VOLKIT_HOLD_LOCK_BIN="Z:$<TARGET_FILE:volkit_hold_lock>")
gtest_discover_tests(volkit_tests DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST)
