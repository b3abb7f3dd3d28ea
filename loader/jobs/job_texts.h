// The texts the jobs show (UTF-8), kept in one place so that tests use the same.
#pragma once

namespace quilmet::job_texts {

// Status field.
inline constexpr const char* kClosed = "uzavřeno";
inline constexpr const char* kCalling = "probíhá volání zavaděče...";
inline constexpr const char* kPortUnavailable = "port není k dispozici";
inline constexpr const char* kReady = "připraveno";
inline constexpr const char* kNoAnswer = "zavaděč se nehlásí";
inline constexpr const char* kWritingProgram = "probíhá zápis programu";
inline constexpr const char* kWritingData = "probíhá zápis dat...";
inline constexpr const char* kReading = "probíhá načítání...";
inline constexpr const char* kBadRange = "neplatný rozsah adres";
inline constexpr const char* kOutputWriteFailed = "chyba zápisu výstupního souboru";

// Button2's captions.
inline constexpr const char* kCallCaption = "volat ZAVADĚČ";
inline constexpr const char* kCallCaptionAfterQuit = "volat zavaděč";
inline constexpr const char* kQuitCaption = "ukončit ZAVADĚČ";

// Retry/Cancel questions.
inline constexpr const char* kLinkQuestion =
    " Narušení komunikace !! Chcete se pokusit pokračovat ? ";
inline constexpr const char* kLinkQuestionLower =
    " Narušení komunikace !! chcete se pokusit pokračovat ? ";
inline constexpr const char* kFlashWriteQuestion =
    " QNarušení komunikace !! chcete se pokusit pokračovat ? ";
inline constexpr const char* kVerifyQuestion =
    " Chyba ověřování !! Chcete se pokusit pokračovat ? ";

// Message boxes about a HEX file: refused before sending, words left out.
inline constexpr const char* kRefusalTitle = "CHYBOVÁ ZPRÁVA";
inline constexpr const char* kNoticeTitle = "UPOZORNĚNÍ";

// The failed thread start.
inline constexpr const char* kThreadFailedText = "Thread Creation Failed";
inline constexpr const char* kThreadFailedTitle = "Error";

}  // namespace quilmet::job_texts
