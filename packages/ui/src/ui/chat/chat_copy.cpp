/*
 * Defines the chat texts for seven languages and the table through which i18n::use_copy picks one.
 * Each record pairs sparse texts, placed by slot number, with labels that fill ChatCopy's members
 * in declaration order. Reordering those members would therefore shift labels in all languages
 * without a compile error.
 */
#include "ui/chat/chat_copy.hpp"

namespace tarno::ui::chat::chat_copy {

// The slot numbers must agree with the header's constants: 57 is sign_out, 59 console and 83
// policies, so copy[chat_copy::console] reads slot 59.
const ChatCopy EN{
    i18n::positional<98>({
        {57, "Sign out"},
        {59, "Console"},
        {83, "Policies"},
    }),
    "Tokenized",
    "Masked",
    "Blocked",
    "Flagged",
    "Person name",
    "Email",
};
const ChatCopy FR{
    i18n::positional<98>({
        {57, "Se déconnecter"},
        {59, "Console"},
        {83, "Politiques"},
    }),
    "Tokenisé",
    "Masqué",
    "Bloqué",
    "Signalé",
    "Nom de personne",
    "E-mail",
};
const ChatCopy DE{
    i18n::positional<98>({
        {57, "Abmelden"},
        {59, "Konsole"},
        {83, "Richtlinien"},
    }),
    "Tokenisiert",
    "Maskiert",
    "Blockiert",
    "Markiert",
    "Personenname",
    "E-Mail",
};
const ChatCopy ES{
    i18n::positional<98>({
        {57, "Cerrar sesión"},
        {59, "Consola"},
        {83, "Políticas"},
    }),
    "Tokenizado",
    "Enmascarado",
    "Bloqueado",
    "Marcado",
    "Nombre de persona",
    "Correo electrónico",
};
const ChatCopy IT{
    i18n::positional<98>({
        {57, "Esci"},
        {59, "Console"},
        {83, "Policy"},
    }),
    "Tokenizzato",
    "Mascherato",
    "Bloccato",
    "Segnalato",
    "Nome di persona",
    "Email",
};
const ChatCopy PL{
    i18n::positional<98>({
        {57, "Wyloguj się"},
        {59, "Konsola"},
        {83, "Zasady"},
    }),
    "Ztokenizowano",
    "Zamaskowano",
    "Zablokowano",
    "Oznaczono",
    "Imię i nazwisko",
    "E-mail",
};
const ChatCopy NL{
    i18n::positional<98>({
        {57, "Afmelden"},
        {59, "Console"},
        {83, "Beleid"},
    }),
    "Getokeniseerd",
    "Gemaskeerd",
    "Geblokkeerd",
    "Gemarkeerd",
    "Persoonsnaam",
    "E-mail",
};

// Holds addresses, not copies, in the same order as the header declares the records; a swapped
// pair would show one language's texts for another.
const i18n::CopyTable<ChatCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::chat_copy
