#pragma once

namespace journal {
class Journal;
}

// The journal kelvora-cli writes its changes and updates into, one for the whole run (several updates at once share
// it): the first entry that cannot be written is told in one line on standard error, and the command goes on.
journal::Journal& commandJournal();
