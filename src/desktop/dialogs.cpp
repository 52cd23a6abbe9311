/*
 * Shows GTK file choosers and returns the chosen path. Saving and opening share runChooser, which
 * blocks in a nested main loop until the user decides; an empty text stands for a cancelled dialog
 * or a choice without a file name.
 */
#include "desktop/shell_parts.h"

#include <string>

namespace cv::desktop {
namespace {

// "*.*" means every file, as on Windows; a GTK glob "*.*" would hide names without a dot.
// Several patterns may be given separated by ";".
GtkFileFilter* makeFilter(const FileDialogSpec& spec) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, spec.filterName.c_str());
  // For example "*.xlsx; *.xls" is cut into the two patterns "*.xlsx" and "*.xls".
  std::string rest = spec.pattern.empty() ? "*.*" : spec.pattern;
  while (!rest.empty()) {
    auto cut = rest.find(';');
    std::string one = rest.substr(0, cut);
    rest = cut == std::string::npos ? "" : rest.substr(cut + 1);
    one.erase(0, one.find_first_not_of(' '));
    // A part of blanks alone is already empty after the first erase; npos + 1 then wraps to 0, a
    // valid position, and the part is skipped below.
    one.erase(one.find_last_not_of(' ') + 1);
    if (one.empty()) continue;
    gtk_file_filter_add_pattern(filter, one == "*.*" ? "*" : one.c_str());
  }
  return filter;
}

std::string runChooser(GtkWindow* parent, GtkFileChooserAction action, const FileDialogSpec& spec) {
  const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkWidget* dialog =
      gtk_file_chooser_dialog_new(spec.title.c_str(), parent, action, "取消", GTK_RESPONSE_CANCEL,
                                  save ? "保存" : "打开", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_show_hidden(chooser, FALSE);
  // The chooser takes over the new filter's floating reference, so nothing is released here.
  gtk_file_chooser_add_filter(chooser, makeFilter(spec));
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, spec.defaultName.c_str());
  }
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // The name can be null even after the user accepts, in which case `path` stays empty.
    if (char* chosen = gtk_file_chooser_get_filename(chooser)) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return path;
}

} // namespace

std::string GtkShellContext::saveFileDialog(const FileDialogSpec& spec) {
  return runChooser(parent_, GTK_FILE_CHOOSER_ACTION_SAVE, spec);
}

std::string GtkShellContext::openFileDialog(const FileDialogSpec& spec) {
  return runChooser(parent_, GTK_FILE_CHOOSER_ACTION_OPEN, spec);
}

} // namespace cv::desktop
