// Print jobs of the window on the paper the page asked for. WebKitGTK lays a printed page out
// on the print operation's page setup and ignores the document's CSS page size, so the page
// tells the shell its paper (SetPrintPage) just before it prints.
#include "desktop/shell_parts.h"

namespace cv::desktop {
namespace {

GtkPageSetup* pageSetupOf(const PrintPage& page) {
  GtkPaperSize* paper =
      gtk_paper_size_new_custom("corvanta", "Corvanta", page.width, page.height, GTK_UNIT_MM);
  GtkPageSetup* setup = gtk_page_setup_new();
  gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_page_setup_set_paper_size(setup, paper);
  gtk_page_setup_set_top_margin(setup, page.margin, GTK_UNIT_MM);
  gtk_page_setup_set_bottom_margin(setup, page.margin, GTK_UNIT_MM);
  gtk_page_setup_set_left_margin(setup, page.margin, GTK_UNIT_MM);
  gtk_page_setup_set_right_margin(setup, page.margin, GTK_UNIT_MM);
  gtk_paper_size_free(paper);
  return setup;
}

// Sets the paper and lets WebKit go on to its print dialog.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer data) {
  const auto page = static_cast<Bridge*>(data)->takePrintPage();
  if (!page) return FALSE;
  GtkPageSetup* setup = pageSetupOf(*page);
  webkit_print_operation_set_page_setup(operation, setup);
  // The dialog's paper choice starts from the settings; the rest of them (the printer chosen
  // last time) stays.
  GtkPrintSettings* last = webkit_print_operation_get_print_settings(operation);
  GtkPrintSettings* settings = last ? gtk_print_settings_copy(last) : gtk_print_settings_new();
  gtk_print_settings_set_paper_size(settings, gtk_page_setup_get_paper_size(setup));
  webkit_print_operation_set_print_settings(operation, settings);
  g_object_unref(settings);
  g_object_unref(setup);
  return FALSE;
}

} // namespace

void printOnRequestedPaper(WebKitWebView* view, Bridge& bridge) {
  g_signal_connect(view, "print", G_CALLBACK(onPrint), &bridge);
}

} // namespace cv::desktop
