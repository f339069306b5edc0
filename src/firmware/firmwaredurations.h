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
    int setupConnectMs = 4000;
    int setupTextPauseMs = 100;
    int setupQuietMs = 1000;
    int setupSavePauseMs = 1000;
    int gpioConnectAttempts = 11;
    int gpioConnectMs = 5000;
    int gpioCommandPauseMs = 100;
    int gpioAnswerMs = 1000;
    int bootConnectMs = 5000;
    int bootSettleMs = 1000;
    int autobaudAnswerMs = 3000;
    int imageAnswerMs = 1000;
    int drainQuietMs = 5000;
    int writtenMs = 30000; // every "wait for the bytes to be written" of the serial-bridge procedure
    int programConnectMs = 5000;
    int eraseSettleMs = 1000;
    int replyFirstWaitMs = 1000;
    int eraseQuietMs = 20000;
    int pagePauseMs = 1000;
};
