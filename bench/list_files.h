// Shared by the benchmarks that build their data from the files of this
// machine (/usr/include, /usr/bin): a folder's files in sorted path order,
// so that a run is reproducible on one machine.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Appends the regular files under dir (symbolic links not followed) whose
// names end in suffix (every file for ""), depth first in name order.
inline void ListFiles(const std::string& dir, std::vector<std::string>& out, const char* suffix = "") {
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  size_t suffix_size = std::strlen(suffix);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ListFiles(path, out, suffix);
    } else if (S_ISREG(st.st_mode) && name.size() > suffix_size &&
               name.compare(name.size() - suffix_size, suffix_size, suffix) == 0) {
      out.push_back(path);
    }
  }
}
