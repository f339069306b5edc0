kelvora_add_test(tst_settings SOURCES tst_settings.cpp LIBS kelvora_ui)
kelvora_add_test(tst_textdialogs SOURCES tst_textdialogs.cpp LIBS kelvora_ui Qt6::Xml)
kelvora_add_test(tst_mainwindow_dialogs SOURCES tst_mainwindow_dialogs.cpp uitestenv.h LIBS kelvora_ui GUI)
