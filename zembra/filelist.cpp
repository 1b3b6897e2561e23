// The file list zzzzzzzz.zzz: its entries, the 5000-entry limit with its message, and the
// deletion after reading.
#include "zembra/filelist.h"

#include "uikit/system.h"
#include "zembra/paramfile.h"
#include "zembra/startup.h"

namespace zembra {

// Turns the bytes of the list file into entries and prepares single entries for the archiver's
// command line. read_file_list sets have_list, which the builders use to choose between the list
// and the file mask. An empty line also becomes an entry, and the builders skip it through
// names_no_file.
FileList parse_file_list(std::string_view data) {
  FileList list;
  size_t pos = 0;
  while (pos < data.size()) {
    // Tested with data still left, so a list of exactly kMaxListEntries lines passes and one more
    // line fails.
    if (list.entries.size() == kMaxListEntries) {
      list.too_long = true;
      return list;
    }
    list.entries.push_back(dos_line(data, pos));
  }
  return list;
}

std::string entry_word(const std::string& entry) {
  if (!entry.empty() && (entry[0] == '-' || entry[0] == '>' || entry[0] == '<')) return ".\\" + entry;
  return entry;
}

bool names_no_file(const std::string& entry) { return entry.find_first_not_of(' ') == std::string::npos; }

void read_file_list(State& st) {
  const std::string path = st.archive_dir + "zzzzzzzz.zzz";
  if (kit::findfirst(st.kit, path) == 0) {
    st.have_list = 0;
    st.list_count = 0;
    return;
  }
  st.have_list = 1;
  FileList list = parse_file_list(st.m.dos().open_read(path)->read_all());
  if (list.too_long) {
    end_too_long(st, "               Too much files to store. File list is too long !");
  }
  st.file_list = std::move(list.entries);
  st.list_count = static_cast<int>(st.file_list.size());
  // Deleted after the entries are stored; a list that is too long ends the program earlier and
  // stays on disk.
  st.m.dos().remove(path);
}

}  // namespace zembra
