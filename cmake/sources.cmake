# The program's sources, listed by hand so that a new file is a decision.
# Host-independent code first; the host layer's POSIX files are chosen here,
# the one host there is, as each service's interface has its *_posix.cc.
get_filename_component(kaplor_src "${CMAKE_CURRENT_LIST_DIR}/../src" ABSOLUTE)
set(kaplor_portable_sources
    ${kaplor_src}/bbs/file_area_catalogue.cc
    ${kaplor_src}/bbs/node_identity.cc
    ${kaplor_src}/output/import_hand_off.cc
    ${kaplor_src}/output/listing_writer.cc
    ${kaplor_src}/pictures/boilerplate.cc
    ${kaplor_src}/pictures/comment_extraction.cc
    ${kaplor_src}/pictures/directory_listing.cc
    ${kaplor_src}/pictures/picture_probe.cc
    ${kaplor_src}/platform/bridge_end/bridge_command_processor.cc
    ${kaplor_src}/platform/bridge_end/bridge_console.cc
    ${kaplor_src}/platform/bridge_end/bridge_frames.cc
    ${kaplor_src}/platform/system/cpu_budget.cc
    ${kaplor_src}/platform/disk/dos_error.cc
    ${kaplor_src}/platform/disk/dos_name.cc
    ${kaplor_src}/platform/disk/dos_name_table.cc
    ${kaplor_src}/platform/disk/dos_path.cc
    ${kaplor_src}/platform/disk/dos_wildcard.cc
    ${kaplor_src}/platform/system/environment.cc
    ${kaplor_src}/platform/disk/drives.cc
    ${kaplor_src}/platform/host.cc
    ${kaplor_src}/platform/command_processor/host_command_processor.cc
    ${kaplor_src}/platform/console/pc_keys.cc
    ${kaplor_src}/platform/disk/remembered_paths.cc
    ${kaplor_src}/platform/console/screen_column.cc
    ${kaplor_src}/run/area_number.cc
    ${kaplor_src}/run/catalogue_modes.cc
    ${kaplor_src}/run/command_tail.cc
    ${kaplor_src}/run/console.cc
    ${kaplor_src}/run/current_directory.cc
    ${kaplor_src}/run/file_path_split.cc
    ${kaplor_src}/run/run_ends.cc
    ${kaplor_src}/run/run_modes.cc
)
set(kaplor_posix_sources
    ${kaplor_src}/platform/bridge_end/bridge_channel_posix.cc
    ${kaplor_src}/platform/command_processor/command_processor_posix.cc
    ${kaplor_src}/platform/system/cpu_budget_posix.cc
    ${kaplor_src}/platform/disk/dir_search_posix.cc
    ${kaplor_src}/platform/disk/dos_delete_posix.cc
    ${kaplor_src}/platform/disk/dos_file_services_posix.cc
    ${kaplor_src}/platform/disk/dos_files_posix.cc
    ${kaplor_src}/platform/disk/drives_posix.cc
    ${kaplor_src}/platform/system/environment_posix.cc
    ${kaplor_src}/platform/disk/file_access_posix.cc
    ${kaplor_src}/platform/disk/kept_append_posix.cc
    ${kaplor_src}/platform/disk/open_places_posix.cc
    ${kaplor_src}/platform/system/host_fd_posix.cc
    ${kaplor_src}/platform/console/pc_console_posix.cc
    ${kaplor_src}/platform/system/process_posix.cc
    ${kaplor_src}/platform/disk/read_ahead_posix.cc
    ${kaplor_src}/platform/disk/ring_reads_posix.cc
    ${kaplor_src}/platform/disk/working_directory_posix.cc
)
# The system calls of the host layer, apart, so that the fault tests can link
# a program whose calls fail on demand in their place.
set(kaplor_host_call_sources ${kaplor_src}/platform/system/host_calls_posix.cc)
# The host side of the bridge from a board's DOS, less its entry: what reads
# a DOS side's bytes first (the fuzz targets take it too), then the rest.
set(kaplor_bridge_portable_sources
    ${kaplor_src}/bridge/bridge_log.cc
    ${kaplor_src}/bridge/bridge_options.cc
    ${kaplor_src}/bridge/hello.cc
    ${kaplor_src}/bridge/kaplor_environment.cc
)
set(kaplor_bridge_sources
    ${kaplor_bridge_portable_sources}
    ${kaplor_src}/bridge/bridge_log_posix.cc
    ${kaplor_src}/bridge/bridge_stop_posix.cc
    ${kaplor_src}/bridge/frame_stream_posix.cc
    ${kaplor_src}/bridge/kaplor_call_posix.cc
    ${kaplor_src}/bridge/node_link_posix.cc
)

# The test suites' sources, listed as the program's are.
get_filename_component(kaplor_tests "${CMAKE_CURRENT_LIST_DIR}/../tests" ABSOLUTE)
# Helpers both suites use.
set(kaplor_shared_test_sources ${kaplor_tests}/support/file_area_records.cc)
set(kaplor_unit_test_sources
    ${kaplor_shared_test_sources}
    ${kaplor_tests}/unit/bbs/file_area_catalogue_test.cc
    ${kaplor_tests}/unit/bbs/node_identity_test.cc
    ${kaplor_tests}/unit/bridge/bridge_options_test.cc
    ${kaplor_tests}/unit/bridge/hello_test.cc
    ${kaplor_tests}/unit/bridge/kaplor_environment_test.cc
    ${kaplor_tests}/unit/output/import_hand_off_test.cc
    ${kaplor_tests}/unit/output/import_listing_test.cc
    ${kaplor_tests}/unit/output/listing_writer_test.cc
    ${kaplor_tests}/unit/pictures/comment_extraction_test.cc
    ${kaplor_tests}/unit/pictures/directory_listing_test.cc
    ${kaplor_tests}/unit/pictures/picture_probe_test.cc
    ${kaplor_tests}/unit/platform/bridge_end/bridge_command_processor_test.cc
    ${kaplor_tests}/unit/platform/bridge_end/bridge_console_test.cc
    ${kaplor_tests}/unit/platform/bridge_end/bridge_frames_test.cc
    ${kaplor_tests}/unit/platform/command_processor/command_processor_test.cc
    ${kaplor_tests}/unit/platform/system/cpu_budget_test.cc
    ${kaplor_tests}/unit/platform/disk/dir_search_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_error_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_file_services_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_files_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_name_table_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_name_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_path_test.cc
    ${kaplor_tests}/unit/platform/disk/dos_wildcard_test.cc
    ${kaplor_tests}/unit/platform/disk/drives_test.cc
    ${kaplor_tests}/unit/platform/console/pc_console_test.cc
    ${kaplor_tests}/unit/platform/console/pc_keys_test.cc
    ${kaplor_tests}/unit/platform/disk/remembered_paths_test.cc
    ${kaplor_tests}/unit/platform/disk/file_access_test.cc
    ${kaplor_tests}/unit/platform/disk/ring_reads_test.cc
    ${kaplor_tests}/unit/platform/console/screen_column_test.cc
    ${kaplor_tests}/unit/run/area_number_test.cc
    ${kaplor_tests}/unit/run/command_tail_test.cc
    ${kaplor_tests}/unit/run/console_test.cc
    ${kaplor_tests}/unit/run/file_path_split_test.cc
    ${kaplor_tests}/unit/run/run_modes_test.cc
    ${kaplor_tests}/unit/test_support/fake_dos_disk.cc
)
set(kaplor_e2e_test_sources
    ${kaplor_shared_test_sources}
    ${kaplor_tests}/e2e/board_modes_test.cc
    ${kaplor_tests}/e2e/bridge_test.cc
    ${kaplor_tests}/e2e/cdrom_test.cc
    ${kaplor_tests}/e2e/descriptors_test.cc
    ${kaplor_tests}/e2e/dosbox_screen_test.cc
    ${kaplor_tests}/e2e/dosbox_test.cc
    ${kaplor_tests}/e2e/fake_dosbox.cc
    ${kaplor_tests}/e2e/fault_attack_test.cc
    ${kaplor_tests}/e2e/fault_disk_test.cc
    ${kaplor_tests}/e2e/fault_files_test.cc
    ${kaplor_tests}/e2e/fault_injection_test.cc
    ${kaplor_tests}/e2e/fault_ring_test.cc
    ${kaplor_tests}/e2e/fault_scale_test.cc
    ${kaplor_tests}/e2e/fault_support.cc
    ${kaplor_tests}/e2e/gif_corpus_test.cc
    ${kaplor_tests}/e2e/harness.cc
    ${kaplor_tests}/e2e/hostile_start_test.cc
    ${kaplor_tests}/e2e/long_names_test.cc
    ${kaplor_tests}/e2e/runs.cc
    ${kaplor_tests}/e2e/sample_board_test.cc
    ${kaplor_tests}/e2e/screen.cc
    ${kaplor_tests}/e2e/unattended_test.cc
    ${kaplor_tests}/e2e/usage_test.cc
)
