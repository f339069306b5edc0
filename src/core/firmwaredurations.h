#pragma once

// Waits, pauses and attempt limits of the firmware procedures. The defaults are what the instruments and the
// bridge need; tests pass shorter ones, the window and the command line fill them in one place.
struct FirmwareDurations {
    // Version check and power-supply upload.
    int connectMs = 500;      // every connection of the version check, the command and upload channels
    int queryWaitMs = 10000;  // one wait of a command/reply exchange
    int pieceWrittenMs = 500; // per upload piece
    int installWaitMs = 4000; // per installation cycle

    // Beamline flash programming.
    int flashConnectAttempts = 10;
    int flashConnectPauseMs = 200;
    int erasePauseMs = 200;
    int linePauseMs = 1;
    int answerWaitMs = 10000;
    int answerWaits = 3;

    // Serial-bridge procedure: bridge setup mode, pin control, DSP boot and bootloader.
    int bridgeSettleSteps = 10; // the pause after each speed change: steps of one second
    int bridgeSettleStepMs = 1000;
    int bridgeSettleEventsMs = 100; // events processed in each step
    int setupConnectMs = 4000;
    int setupTextPauseMs = 100;
    int setupQuietMs = 1000;
    int setupPasswordPauseMs = 1;
    int setupSavePauseMs = 1000;
    int setupPromptAttempts = 40;   // Enter pressed (or read again) until a prompt shows: at most this often
    int setupPromptTotalMs = 90000; // and for at most this long
    int gpioConnectAttempts = 11;
    int gpioConnectMs = 5000;
    int gpioConnectPauseMs = 0; // after a refused attempt
    int gpioStepPauseUs = 100;
    int gpioCommandPauseMs = 100;
    int gpioAnswerMs = 1000;
    int bootConnectAttempts = 12;
    int bootConnectMs = 5000;
    int bootConnectPauseMs = 1000; // after a failed attempt: a refused connection fails at once
    int bootConnectTotalMs = 60000;
    int bootSettleMs = 1000;
    int autobaudAnswerMs = 3000;
    int imageAnswerMs = 1000;
    int drainQuietMs = 5000;
    int writtenMs = 30000; // every "wait for the bytes to be written" of the serial-bridge procedure
    int disconnectMs = 1000;
    int quietReadMaxMs = 120000; // a peer that never falls silent ends every read-until-quiet after this
    int programConnectMs = 5000;
    int eraseSettleMs = 1000;
    int replyFirstWaitMs = 1000;
    int eraseQuietMs = 20000;
    int pagePauseMs = 1000;

    // The bridge set back to its normal speed and pins after a failed run, also one that was abandoned: the same
    // dialogue and pin commands with short waits, each part ending within its limit.
    int restoreQuietMs = 250;  // the setup dialogue's quiet time, and the pause between pin connection attempts
    int restoreSetupMs = 8000; // the speed dialogue, from its connection to the bridge's restart
    int restorePinsMs = 8000;  // the pins, while the bridge restarts
};
