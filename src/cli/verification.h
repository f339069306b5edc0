#pragma once

#include "netconfig/readdresscheck.h"
#include "netconfig/readdressplan.h"

// What the commands that change devices tell about them: the readdress plan's and check's words.
using netconfig::answerLine;
using netconfig::answersAsPlanned;
using netconfig::describedDevice;
using netconfig::notAnsweringText;
using netconfig::readdressEntry;
using netconfig::sentLine;
