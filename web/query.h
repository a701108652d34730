// The page's query, read as the program reads a command line, with nothing of the
// browser in it (so that native tests run it): `lumitrail render`'s options (clock,
// calls, interval, size as WxH, tag, no-screen) and the settings by name, each
// setting checked as the command line checks it. What does not fit is left out, with
// a note that says why.
#pragma once

#include <string>
#include <vector>

#include "host/command_line/options.h"
#include "host/command_line/user_settings.h"

struct PageQuery {
    RenderOptions options;           // the settings in it: the raw tags only
    SettingValues values;            // the query's settings, one per item
    std::vector<std::string> notes;  // one line for each parameter left out
};

PageQuery ReadPageQuery(const std::string& query, const std::vector<SettingItem>& items);
