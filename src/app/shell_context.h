// What the desktop shell offers the application once its window exists: the native dialogs.
#pragma once

#include <string>

namespace cv {

struct FileDialogSpec {
  std::string title;
  std::string defaultName; // save dialog only
  std::string filterName;
  std::string pattern; // never empty: "*.*" stands for all files
};

class ShellContext {
public:
  virtual ~ShellContext() = default;
  // The chosen path, or the empty text when the user cancels.
  virtual std::string saveFileDialog(const FileDialogSpec& spec) = 0;
  virtual std::string openFileDialog(const FileDialogSpec& spec) = 0;
};

} // namespace cv
