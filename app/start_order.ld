/* The functions the screens run from exec to the menu's first key wait (and on the way out),
 * placed together at the head of the program's code. The kernel maps a program's code in
 * 64 KiB around each page it touches, so a start whose few functions are spread over the
 * whole text makes most of it resident: with them together the menu has about 150 KiB of
 * the program's file resident where it had about 370 KiB, and takes fewer page faults.
 *
 * Only the layout changes: a name here that no longer matches a function places nothing,
 * and the function stays where the linker puts it anyway. The list was made by running the
 * Release program under `valgrind --tool=callgrind` up to the menu and `S`, taking the
 * program's own functions from `callgrind_annotate` and their symbol names from `nm`
 * (a function's section is `.text.` and its symbol, the program being built with
 * -ffunction-sections). main and the static initialisers are in `.text.startup`, which the
 * linker puts right after this. */
SECTIONS
{
  .text.start :
  {
    /* atexit, from the C library's static part (its code is in a plain .text section) */
    *libc_nonshared.a:*(.text .text.*)
    *(.text._Z25take_pending_exit_messageB5cxx11v)
    *(.text._Z26print_pending_exit_messagev)
    *(.text._Z4menuRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERK11FileOptions)
    *(.text._ZN10ExitNotice10take_linesB5cxx11Ev)
    *(.text._ZN10ExitNotice8watchingERK11FileOptions)
    *(.text._ZN10ExitNoticeD2Ev)
    *(.text._ZN12_GLOBAL__N_111run_screensERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERK11FileOptions)
    *(.text._ZN12_GLOBAL__N_18run_menuERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERK11FileOptionsR10ExitNotice.constprop.0)
    *(.text._ZN3app10InvocationD2Ev)
    *(.text._ZN3app18parse_command_lineEiPPc)
    *(.text._ZN3con10decode_keyESt17basic_string_viewIcSt11char_traitsIcEEbN4text7CharsetE)
    *(.text._ZN3con11set_backendEPNS_7BackendE)
    *(.text._ZN3con12_GLOBAL__N_110full_frameERKNS_8RendererERKNS_6ScreenE)
    *(.text._ZN3con12_GLOBAL__N_13csiESt16initializer_listISt17basic_string_viewIcSt11char_traitsIcEEE)
    *(.text._ZN3con12_GLOBAL__N_15stepsEicc)
    *(.text._ZN3con15TerminalBackend14measure_windowEv)
    *(.text._ZN3con15TerminalBackend14wait_for_inputEi)
    *(.text._ZN3con15TerminalBackend25settings_from_environmentEv)
    *(.text._ZN3con15TerminalBackend7presentERNS_6ScreenE)
    *(.text._ZN3con15TerminalBackend8next_keyERNS_3KeyERNS_6ScreenE)
    *(.text._ZN3con15TerminalBackend8wait_keyERNS_6ScreenE)
    *(.text._ZN3con15TerminalBackendC2ERN8platform14TerminalDeviceERNS1_7PrinterENS0_8SettingsE)
    *(.text._ZN3con15TerminalBackendD0Ev)
    *(.text._ZN3con15TerminalBackendD2Ev)
    *(.text._ZN3con4_txtEiiPKc)
    *(.text._ZN3con5Frame6finishEv)
    *(.text._ZN3con5Frame8draw_rowIZNS_12_GLOBAL__N_110diff_frameERKNS_8RendererERKNS_6ScreenES8_EUliE_EEviT_i)
    *(.text._ZN3con5getchEv)
    *(.text._ZN3con6Screen3putEDib)
    *(.text._ZN3con6Screen5clearEv)
    *(.text._ZN3con6Screen5writeESt17basic_string_viewIcSt11char_traitsIcEEb)
    *(.text._ZN3con6Screen7move_toEii)
    *(.text._ZN3con6ScreenC2Ev)
    *(.text._ZN3con6clrscrEv)
    *(.text._ZN3con6getcheEv)
    *(.text._ZN3con6gotoxyEii)
    *(.text._ZN3con7backendEv)
    *(.text._ZN3con7toupperEi)
    *(.text._ZN3con8CiReaderD2Ev)
    *(.text._ZN3con8Renderer5frameB5cxx11ERKNS_6ScreenE)
    *(.text._ZN3con8Renderer8set_rowsEi)
    *(.text._ZN4text10is_controlEDi)
    *(.text._ZN4text11decode_textB5cxx11ESt17basic_string_viewIcSt11char_traitsIcEE)
    *(.text._ZN4text11utf8_encodeB5cxx11EDi)
    *(.text._ZN4text15size_in_charsetENS_7CharsetEDi)
    *(.text._ZN4text16is_single_columnEDi)
    *(.text._ZN4text17append_in_charsetENS_7CharsetEDiRNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
    *(.text._ZN4text15codeset_is_utf8ESt17basic_string_viewIcSt11char_traitsIcEE)
    *(.text._ZN4text20charset_from_codesetESt17basic_string_viewIcSt11char_traitsIcEE)
    *(.text._ZN8platform10XlsxWriter15default_libraryB5cxx11Ev)
    *(.text._ZN8platform12ZipXmlReaderC2ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_)
    *(.text._ZN8platform12ZipXmlReaderD0Ev)
    *(.text._ZN8platform12ZipXmlReaderD2Ev)
    *(.text._ZN8platform10XlsxWriterC2ENSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
    *(.text._ZN8platform10XlsxWriterD0Ev)
    *(.text._ZN8platform10XlsxWriterD2Ev)
    *(.text._ZN8platform12_GLOBAL__N_115restore_at_exitEv)
    *(.text._ZN8platform12_GLOBAL__N_116restore_terminalEv.part.0)
    *(.text._ZN8platform13PosixTerminal11window_sizeERiS1_)
    *(.text._ZN8platform13PosixTerminal4readERNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE)
    *(.text._ZN8platform13PosixTerminal4waitEi)
    *(.text._ZN8platform13PosixTerminal5startESt17basic_string_viewIcSt11char_traitsIcEES4_)
    *(.text._ZN8platform13PosixTerminal5writeESt17basic_string_viewIcSt11char_traitsIcEE)
    *(.text._ZN8platform13PosixTerminal6now_msEv)
    *(.text._ZN8platform13PosixTerminal7restoreEv)
    *(.text._ZN8platform13PosixTerminalD0Ev)
    *(.text._ZN8platform13PosixTerminalD2Ev)
    *(.text._ZN8platform14ProcessPrinterD0Ev)
    *(.text._ZN8platform14ProcessPrinterD2Ev)
    *(.text._ZN8platform14system_printerEv)
    *(.text._ZN8platform15PosixFileSystemD0Ev)
    *(.text._ZN8platform15PosixFileSystemD2Ev)
    *(.text._ZN8platform16print_time_limitEPKc)
    *(.text._ZN8platform16terminal_codesetB5cxx11EPFbSt17basic_string_viewIcSt11char_traitsIcEEE)
    *(.text._ZN8platform17posix_file_systemEv)
    *(.text._ZN8platform22system_workbook_readerEv)
    *(.text._ZN8platform22system_workbook_writerEv)
    *(.text._ZN8platform23ignore_file_size_signalEv)
    *(.text._ZN8platform31print_settings_from_environmentEv)
    *(.text._ZNK3con15TerminalBackend12small_windowEv)
    *(.text._ZNK3con5Frame10move_bytesB5cxx11Eii)
    *(.text._ZNK3con5Frame3sgrB5cxx11EiiRiS1_)
    *(.text._ZNSt6chrono3_V212steady_clock3nowEv)
    *(.text._ZNSt6vectorIN3cmd16OptionDefinitionESaIS1_EED2Ev)
    *(.text._ZNSt6vectorINSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS5_EED1Ev)
    *(.text._ZNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEED2Ev)
    *(.text._ZdlPv)
    *(.text._ZdlPvm)
    *(.text._Znwm)
    *(.text.__cxa_guard_acquire)
    *(.text.__cxa_guard_release)
  }
}
INSERT BEFORE .text;

/* And the code that reads workbooks, which no start runs, after all the rest: its size then
 * moves no function of the start nor the pages mapped around them. */
SECTIONS
{
  .text.workbooks :
  {
    *libalumnos_commands.a:sheet_list.cc.o(.text .text.*)
    *libalumnos_platform_posix.a:workbook_reader.cc.o(.text .text.*)
  }
}
INSERT AFTER .text;
