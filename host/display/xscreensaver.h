// The settings file XScreenSaver shows for the hack, made from the module's items so
// that the two always agree: a slider per integer item (its range and default), a
// menu per choice item (its labels; the default passes nothing), a check box per on/off
// item, and the usual "Show frame rate". Each control passes the setting's switch
// (`--particles %`, `--shape stars`, `--no-rotate`), whose first word XScreenSaver
// reads a command line back by, so no two controls start with the same word.
#pragma once

#include <string>
#include <vector>

#include "host/command_line/user_settings.h"

constexpr const char* kHackName = "lumitrail";

std::string XScreenSaverXml(const ModuleTexts& texts, const std::vector<SettingItem>& items);
