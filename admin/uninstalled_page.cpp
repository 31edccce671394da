/*
 * Writes the compiled-in page as web/index.html and returns Leave_File's result.
 */
#include "uninstalled_page.h"

#include "leave_file.h"

int Leave_Uninstalled_Page(const std::string& package) {
    return Leave_File(package, "web", "index.html", 0644, kUninstalledPage);
}
