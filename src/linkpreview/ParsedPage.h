#pragma once

#include <map>
#include <string>

namespace orvanta {

// What a page parse found, by tag key: "url", "title", "description", "site_name", "image".
using ParsedPage = std::map<std::string, std::string>;

}  // namespace orvanta
