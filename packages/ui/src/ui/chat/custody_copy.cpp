#include "ui/chat/custody_copy.hpp"

namespace tarno::ui::chat::custody_copy {

const CustodyCopy EN{
    "Prepare",
    "Source released",
    "Target accepted",
    "Committed",
    "Failed",
    "Source Station maintenance",
    "Move available capacity",
    "Station owner request",
    "Policy or Chamber change",
    "Isolate an incident",
};
const CustodyCopy FR{
    "Préparer",
    "Source libérée",
    "Cible acceptée",
    "Validé",
    "Échec",
    "Maintenance de la Station source",
    "Déplacer la capacité disponible",
    "Demande du propriétaire de la Station",
    "Changement de politique ou de Chambre",
    "Isoler un incident",
};
const CustodyCopy DE{
    "Vorbereiten",
    "Quelle freigegeben",
    "Ziel angenommen",
    "Festgeschrieben",
    "Fehlgeschlagen",
    "Wartung der Quell-Station",
    "Verfügbare Kapazität verlagern",
    "Anfrage des Station-Eigentümers",
    "Richtlinien- oder Kammeränderung",
    "Einen Vorfall isolieren",
};
const CustodyCopy ES{
    "Preparar",
    "Origen liberado",
    "Destino aceptado",
    "Confirmado",
    "Fallido",
    "Mantenimiento de la Station de origen",
    "Mover capacidad disponible",
    "Solicitud del propietario de la Station",
    "Cambio de política o de Cámara",
    "Aislar un incidente",
};
const CustodyCopy IT{
    "Prepara",
    "Origine rilasciata",
    "Destinazione accettata",
    "Confermato",
    "Non riuscito",
    "Manutenzione della Station di origine",
    "Sposta capacità disponibile",
    "Richiesta del proprietario della Station",
    "Modifica di policy o Camera",
    "Isolare un incidente",
};
const CustodyCopy PL{
    "Przygotuj",
    "Źródło zwolnione",
    "Cel zaakceptowany",
    "Zatwierdzono",
    "Niepowodzenie",
    "Konserwacja Station źródłowej",
    "Przenieś dostępną pojemność",
    "Prośba właściciela Station",
    "Zmiana zasad lub Komory",
    "Odizoluj incydent",
};
const CustodyCopy NL{
    "Voorbereiden",
    "Bron vrijgegeven",
    "Doel geaccepteerd",
    "Vastgelegd",
    "Mislukt",
    "Onderhoud van bron-Station",
    "Beschikbare capaciteit verplaatsen",
    "Verzoek van Station-eigenaar",
    "Beleids- of Kamerwijziging",
    "Een incident isoleren",
};

const i18n::CopyTable<CustodyCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

const CustodyCopy& get(i18n::Lang lang) { return i18n::copy_for(lang, TABLE); }

}  // namespace tarno::ui::chat::custody_copy
