// The sensor service's live page: an HTML document, its script and its style sheet, all
// served by the service itself (the page fetches nothing from anywhere else).
#pragma once
#include <string_view>

namespace tools {

std::string_view LivePageHtml();
std::string_view LivePageScript();
std::string_view LivePageStyle();

}  // namespace tools
