# The fuzz targets: one per reader of outside bytes; each has targets/<name>.cpp and a seed
# corpus in corpus/<name>/.
set(VPC_FUZZ_TARGETS
  lzh_headers zip_directory arj_headers
  paramfile catalogue file_list
  command_text key_decoder archiver_commands pagora_loader)
