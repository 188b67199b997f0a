/*
 * Turns a disc, save-memory or remote status code into a text in the console's language, ready for
 * the console font. Each public function chooses a row of the tables by its code, pick takes the
 * column for g_kioLanguage, and toCodePage converts the text into a static buffer owned by that
 * function. The language is read anew at each call, so a call made before the bring-up has set it
 * gets the English text. The returned pointer is good until the next call of the same function; a
 * caller that needs two texts at once must copy the first.
 */
#include "app/kioMessages.h"

#include "app/kioMain.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// German, French, Spanish, Italian, Dutch, English; null: the English text.
using MessageRow = const char* [6];

// Shown for disc status -1. The leading spaces and the line breaks are part of the layout and pass
// through the conversion unchanged, so a new translation has to bring its own.
const MessageRow kDvdFatal = {"      Ein Fehler ist aufgetreten.\n      \n      Drücke den Auswurfknopf, entnimm die Disc\n      und schalte die Konsole aus.\n      Bitte lies die Kio-Bedienungsanleitung,\n      um weitere Informationen zu erhalten.", "      Une erreur est survenue.\n      \n      Appuyez sur le bouton EJECT, retirez le disque\n      et éteignez la console.\n      Veuillez vous référer au mode d'emploi de la Kio\n      pour plus d'informations.", "      Se ha producido un error.\n      \n      Pulsa el botón de expulsión, retira el disco\n      y apaga la consola.\n      Consulta el manual de instrucciones de la Kio\n      para obtener más información.", "      Si è verificato un errore.\n      \n      Premi il pulsante EJECT, estrai il disco\n      e spegni la console.\n      Consulta il manuale di istruzioni della Kio\n      per ulteriori informazioni.", "      Er is een fout opgetreden.\n      \n      Druk op de EJECT-knop, verwijder de disk\n      en zet de console uit.\n      Lees de handleiding van de Kio-console\n      voor meer informatie.", "      An error has occurred.\n      \n      Press the Eject Button, remove the Game Disc,\n      and turn off the power to the console.\n      Please read the Kio Operations Manual\n      for further instructions."};
// Shown for disc status 11.
const MessageRow kDvdUnreadable = {"      Die Disc konnte nicht gelesen werden.\n      Weitere Informationen findest du in der\n      Kio-Bedienungsanleitung.", "      Impossible de lire le disque.\n      Veuillez vous référer au mode d'emploi\n      de la Kio pour plus de détails.", "      No se puede leer el disco.\n      Consulta el manual de instrucciones\n      de la Kio para obtener más información.", "      Impossibile leggere il disco.\n      Consulta il manuale di istruzioni\n      della Kio per maggiori dettagli.", "      De disk kan niet worden gelezen.\n      Lees de handleiding van de Kio-console\n      voor meer informatie.", "      The Game Disc could not be read.\n      Refer to the Kio Operations Manual \n      for details."};
// Shown for disc statuses 4 and 6. Unlike the other disc rows this one is used as a printf format,
// so each translation must hold exactly one %s and no other percent sign.
const MessageRow kDvdInsert = {"Bitte schiebe die %s-Disc ein.", "Veuillez insérer le disque %s.", "Por favor, inserta el disco %s.", "Inserisci il disco di %s.", "Voer de disk van %s in.", "Please insert the %s disc."};
const MessageRow kNand[] = {
    // 0
    {"Speichern... Bitte nicht den POWER-Knopf oder den RESET-Knopf drücken.", "Sauvegarde en cours. N'appuyez pas sur le bouton POWER ou RESET.", "Guardando. No toques el botón POWER ni el botón RESET.", "Salvataggio in corso. Non premere il pulsante POWER o il pulsante RESET.", "Bezig met opslaan. Raak de POWER-knop en de RESET-knop niet aan.", "Saving. Please do not touch the Power Button or RESET."},
    // 1
    {"Im Kio-Systemspeicher ist nicht genügend freier Platz vorhanden.\nSchaffe %d freie Blöcke, indem du Daten auf eine SD-Karte verschiebst oder im Datenverwaltungsbildschirm der Kio-Konsole löschst.", "Il n'y a pas assez d'espace libre dans la mémoire de la console Kio.\nLibérez %d blocs en déplaçant des données vers une carte SD ou en effaçant des données depuis l'écran de gestion des données de la console Kio.", "No hay suficiente espacio libre en la memoria de la consola Kio.\nLibera %d bloques moviendo datos a una tarjeta SD o borrando datos en la pantalla de gestión de datos de la consola Kio.", "Lo spazio disponibile nella memoria della console Kio non è sufficiente.\nLibera %d blocchi spostando dati su una scheda SD o cancellando dati nella schermata di gestione dati della console Kio.", "Er is onvoldoende ruimte beschikbaar in het interne geheugen van het Kio-systeem.\nMaak %d blokken vrij door gegevens naar een SD-kaart te verplaatsen of gegevens te wissen in het gegevensbeheerscherm van de Kio-console.", "There is not enough available space in Kio system memory.\nCreate %d blocks of free space either by moving data to an SD Card or deleting data in the Kio console's Data Management screen."},
    // 2
    {"Ohne Speichern fortfahren.", "Continuer sans sauvegarder", "Continuar sin guardar", "Continua senza salvare", "Doorgaan zonder op te slaan", "Continue without saving"},
    // 3
    {"Zur Datenverwaltung des Kio-Menüs zurückkehren", "Retourner à l'écran de gestion des données du menu Kio", "Volver a la pantalla de gestión de datos del menú de Kio", "Torna alla schermata di gestione dati del menu Kio", "Terug naar het gegevensbeheerscherm van het Kio-menu", "Return to the Kio Menu Data Management Screen"},
    // 4
    {"Im Kio-Systemspeicher ist nicht genügend freier Platz vorhanden.\nVerschiebe Daten auf eine SD-Karte oder lösche Daten im Datenverwaltungsbildschirm der Kio-Konsole.", "Il n'y a pas assez d'espace libre dans la mémoire de la console Kio.\nDéplacez des données vers une carte SD ou effacez des données depuis l'écran de gestion des données de la console Kio.", "No hay suficiente espacio libre en la memoria de la consola Kio.\nMueve datos a una tarjeta SD o borra datos en la pantalla de gestión de datos de la consola Kio.", "Lo spazio disponibile nella memoria della console Kio non è sufficiente.\nSposta dati su una scheda SD o cancella dati nella schermata di gestione dati della console Kio.", "Er is onvoldoende ruimte beschikbaar in het interne geheugen van het Kio-systeem.\nVerplaats gegevens naar een SD-kaart of wis gegevens in het gegevensbeheerscherm van de Kio-console.", "There is not enough available space in Kio system memory.\nEither move data to an SD Card or delete data in the Kio console's Data Management screen."},
    // 5
    {"Ohne Speichern fortfahren", "Continuer sans sauvegarder", "Continuar sin guardar", "Continua senza salvare", "Doorgaan zonder op te slaan", "Continue without saving"},
    // 6
    {"Zur Datenverwaltung des Kio-Menüs zurückkehren", "Retourner à l'écran de gestion des données du menu Kio", "Volver a la pantalla de gestión de datos del menú de Kio", "Torna alla schermata di gestione dati del menu Kio", "Terug naar het gegevensbeheerscherm van het Kio-menu", "Return to the Kio Menu Data Management Screen"},
    // 7
    {"Im Kio-Systemspeicher ist nicht genügend freier Platz vorhanden.\nZum Speichern von <file type 1> werden <%d> freie Blöcke benötigt.\nZum Speichern von <file type 2> werden <%d> Blöcke benötigt.", "Il n'y a pas assez d'espace libre dans la mémoire de la console Kio.\n<%d> bloc(s) libre(s) sont nécessaires pour sauvegarder <file type 1>.\n<%d> bloc(s) sont nécessaires pour sauvegarder <file type 2>.", "No hay suficiente espacio libre en la memoria de la consola Kio.\nSe necesitan <%d> bloque(s) libre(s) para guardar <file type 1>.\nSe necesitan <%d> bloque(s) para guardar <file type 2>.", "Lo spazio disponibile nella memoria della console Kio non è sufficiente.\nPer salvare <file type 1> sono necessari <%d> blocchi liberi.\nPer salvare <file type 2> sono necessari <%d> blocchi.", nullptr, "There is not enough available space in the Kio System Memory.\n<%d> block(s) of available memory are required to save <file type 1>.\n<%d> block(s) are required to save <file type 2>."},
    // 8
    {"Im Kio-Systemspeicher ist kein freier Platz mehr vorhanden.\nWeitere Informationen findest du in der Kio-Bedienungsanleitung.", "Il n'y a plus d'espace libre dans la mémoire de la console Kio.\nVeuillez vous référer au mode d'emploi de la Kio pour plus de détails.", "No queda espacio libre en la memoria de la consola Kio.\nConsulta el manual de instrucciones de la Kio para obtener más información.", "Non c'è più spazio disponibile nella memoria della console Kio.\nConsulta il manuale di istruzioni della Kio per maggiori dettagli.", "Er is geen ruimte meer beschikbaar in het interne geheugen van het Kio-systeem.\nRaadpleeg de handleiding van de Kio-console voor meer informatie.", "There is no more available space in the Kio System Memory.\nPlease refer to the Kio Operations Manual for details."},
    // 9
    {"Im Kio-Systemspeicher ist kein freier Platz mehr vorhanden.\nWeitere Informationen findest du in der Kio-Bedienungsanleitung.", "Il n'y a plus d'espace libre dans la mémoire de la console Kio.\nVeuillez vous référer au mode d'emploi de la Kio pour plus de détails.", "No queda espacio libre en la memoria de la consola Kio.\nConsulta el manual de instrucciones de la Kio para obtener más información.", "Impossibile salvare altri dati nella memoria della console Kio. Per maggiori informazioni, consulta il manuale di istruzioni della console Kio.", "Er is geen ruimte meer beschikbaar in het interne geheugen van het Kio-systeem. Lees de handleiding voor meer informatie.", "There is no more available space in the Kio System Memory.\nPlease refer to the Kio Operations Manual for details."},
    // 10
    {"Die Brask Zarod-Datei ist fehlerhaft und kann daher nicht verwendet werden.", "Le fichier ne peut pas être utilisé car les données sont corrompues.", "No se puede usar el archivo porque los datos están dañados.", "Il file di Brask Zarod non può essere usato perché i dati sono danneggiati.", "Het bestand van Brask Zarod is beschadigd en de gegevens kunnen niet worden gebruikt.", "The file cannot be used because the data is corrupted."},
    // 11
    {"Ohne Speichern / Laden fortfahren", "Continuer sans sauvegarder / charger", "Continuar sin guardar / cargar", "Continua senza salvare / caricare", "Doorgaan zonder opslaan / laden", "Continue without saving / loading"},
    // 12
    {"Datei löschen", "Effacer le fichier", "Borrar archivo", "Cancella il file", "Bestand wissen", "Delete file"},
    // 13
    {"Der Kio-Systemspeicher ist beschädigt. Weitere Informationen findest du in der Kio-Bedienungsanleitung.", "La mémoire de la console Kio est endommagée. Veuillez vous référer au mode d'emploi de la Kio pour plus de détails.", "La memoria de la consola Kio está dañada. Consulta el manual de instrucciones de la Kio para obtener más información.", "La memoria della console Kio è danneggiata. Consulta il manuale di istruzioni della Kio per maggiori dettagli.", "Het interne geheugen van het Kio-systeem is beschadigd. Raadpleeg de handleiding van de Kio-console voor meer informatie.", "The Kio system memory has been damaged. Refer to the Kio Operations Manual for details."},
};
// The row index is the code given to kioGetCONTMessage. The remote error check of the input layer
// asks for rows 0 (connect a Nunchuk) and 9 (connection lost) by number, so these two must keep
// their places. Marks such as XXXX are returned as they stand.
const MessageRow kCont[] = {
    // 0
    {"Bitte Nunchuk an die Kio-Fernbedienung (S1) anschließen.", "Branchez un Nunchuk à la télécommande Kio.", "Conecta un Nunchuk al mando Kio.", "Collega il Nunchuk al telecomando Kio (del giocatore 1).", "Sluit een Nunchuk aan op de Kio-afstandsbediening.", "Connect a Nunchuk to the Kio Remote."},
    // 1
    {"Ein Nunchuk wird benötigt.", "Un Nunchuk est nécessaire.", "Se necesita un Nunchuk.", "È necessario un Nunchuk.", "Er is een Nunchuk nodig.", "A Nunchuk is required."},
    // 2
    {"Bitte den Erweiterungscontroller nicht anschließen oder entfernen.", "Ne branchez pas et ne retirez pas l'accessoire de la manette.", "No conectes ni desconectes el accesorio del mando.", "Non collegare né scollegare l'accessorio del controller.", "Sluit de uitbreidingscontroller niet aan en verwijder hem niet.", "Do not insert or remove the extension controller."},
    // 3
    {"Bei der Kio-Fernbedienung ist ein Fehler aufgetreten. Weitere Informationen findest du in der Kio-Bedienungsanleitung.", "Une erreur est survenue avec la télécommande Kio. Veuillez vous référer au mode d'emploi de la Kio pour plus de détails.", "Se ha producido un error en el mando Kio. Consulta el manual de instrucciones de la Kio para obtener más información.", "Si è verificato un errore del telecomando Kio. Consulta il manuale di istruzioni della Kio per maggiori dettagli.", "Er is een fout opgetreden met de Kio-afstandsbediening. Raadpleeg de handleiding van de Kio-console voor meer informatie.", "The Kio Remote is experiencing an error. Refer to the Kio Operations Manual for details."},
    // 4
    {"Der Speicher der Kio-Fernbedienung enthält keine Daten oder ist beschädigt.", "La mémoire de la télécommande Kio ne contient aucune donnée ou est endommagée.", "La memoria del mando Kio no contiene datos o está dañada.", "La memoria del telecomando Kio non contiene dati o è danneggiata.", "Het geheugen van de Kio-afstandsbediening bevat geen gegevens of is beschadigd.", "The Kio Remote memory either contains no data or is corrupted."},
    // 5
    {"Im Speicher der Kio-Fernbedienung befinden sich Daten eines anderen Spiels als XXXX. Daten überschreiben?", "La mémoire de la télécommande Kio contient des données d'un autre jeu que XXXX. Écraser les données ?", "La memoria del mando Kio contiene datos de un juego distinto de XXXX. ¿Sobrescribir los datos?", "La memoria del telecomando Kio contiene dati di un gioco diverso da XXXX. Sovrascrivere i dati?", "Het geheugen van de Kio-afstandsbediening bevat gegevens van een ander spel dan <Game Title>. Gegevens overschrijven?", "Data for a game other than XXXX is currently in Kio Remote memory. Overwrite data?"},
    // 6
    {"Im Speicher der Kio-Fernbedienung befinden sich Daten eines anderen Spiels. Daten überschreiben?", "La mémoire de la télécommande Kio contient des données d'un autre jeu. Écraser les données ?", "La memoria del mando Kio contiene datos de otro juego. ¿Sobrescribir los datos?", "La memoria del telecomando Kio contiene dati di un altro gioco. Sovrascrivere i dati?", "Het geheugen van de Kio-afstandsbediening bevat gegevens van een ander spel. Gegevens overschrijven?", "Data for another game is currently in Kio Remote memory. Overwrite data?"},
    // 7
    {"Im Speicher der Kio-Fernbedienung befinden sich bereits Daten von XXXX. Daten überschreiben?", "La mémoire de la télécommande Kio contient déjà des données de XXXX. Écraser les données ?", "La memoria del mando Kio ya contiene datos de XXXX. ¿Sobrescribir los datos?", "La memoria del telecomando Kio contiene già dati di XXXX. Sovrascrivere i dati?", "Het geheugen van de Kio-afstandsbediening bevat al gegevens van <Game Title>. Gegevens overschrijven?", "Data for XXXX is already in Kio Remote memory. Overwrite data?"},
    // 8
    {"Die Batterien sind fast leer.", "Les piles sont presque vides.", "Las pilas se están agotando.", "Le batterie sono quasi scariche.", "De batterijen zijn bijna leeg.", "The battery charge is running low."},
    // 9
    {"Die Verbindung zur Kio-Fernbedienung wurde unterbrochen.", "La communication avec la télécommande Kio a été interrompue.", "Se ha interrumpido la comunicación con el mando Kio.", "La comunicazione con il telecomando Kio è stata interrotta.", "De verbinding met de Kio-afstandsbediening is verbroken.", "Communications with the Kio Remote have been interrupted."},
    // 10
    {"Drücke gleichzeitig die Knöpfe 1 und 2.", "Appuyez simultanément sur les boutons 1 et 2.", "Oprime los Botones 1 y 2 simultáneamente.  ", "Premi contemporaneamente i pulsanti 1 e 2.", "Druk tegelijkertijd op de knoppen 1 en 2.", "Press the 1 and 2 Buttons simultaneously."},
};

// Goes into the insert-disc text after that text has been converted, so it must already be in the
// font's code page; plain ASCII is. Row 10 of the save-memory table spells the name out in German,
// Italian and Dutch and does not follow a change made here.
constexpr const char* kGameName = "Brask Zarod";
// Size of each message buffer with its end mark: a text is cut after 1023 characters.
constexpr U32 kBufferSize = 1024;

// Maps the console's language code to a table column: German 2 becomes 0, French 3 becomes 1, and
// so on to Dutch 6, which becomes 4. Any other value, English 1 included, gives column 5, so the
// result is always a valid index.
int languageColumn() {
    return g_kioLanguage >= 2 && g_kioLanguage <= 6 ? g_kioLanguage - 2 : 5;
}

// Falls back to English where a translation is null: code 7 of the save memory in Dutch reads
// column 4, finds null and returns column 5. The English entry itself is not checked, so every row
// must have one; a row written with fewer than six entries would end in null and break toCodePage.
const char* pick(const MessageRow& row) {
    const char* text = row[languageColumn()];
    return text ? text : row[5];
}

// The tables are written in UTF-8; the console font reads Windows-1252, one byte a character.
void toCodePage(const char* utf8, char* out, U32 size) {
    // Counts bytes written, which here equals characters, as each decoded character becomes one
    // byte. The output is therefore never longer than the input.
    U32 n = 0;
    // The bytes are read as unsigned because a signed char would make the lead bytes negative and
    // break the comparisons below. The test n + 1 < size keeps one place for the end mark, so a
    // long text is cut between characters, never inside one.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p && n + 1 < size;) {
        U32 c = *p++;
        // A lead byte counts as one only when a continuation byte (binary 10xxxxxx) follows.
        // ASCII, and a high byte that stands alone, skip the decoding and are copied as they are.
        if (c >= 0xC0 && (*p & 0xC0) == 0x80) {
            // The lead byte tells how many continuation bytes belong to the character: from 0xF0
            // three, from 0xE0 two, otherwise one.
            const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            // Strips the length marker and keeps the lead byte's payload: five bits for one
            // continuation byte, four for two, three for three. For ü, stored as C3 BC, 0xC3 &
            // 0x1F gives 3; the loop then makes 3 << 6 | 0x3C = 0xFC, which is ü in Windows-1252.
            c &= 0x3F >> more;
            // The continuation test is repeated for each byte, so a sequence cut short stops at
            // the terminating zero instead of reading past it.
            for (int i = 0; i < more && (*p & 0xC0) == 0x80; ++i)
                c = c << 6 | (*p++ & 0x3F);
        }
        // From 0xA0 to 0xFF Unicode and Windows-1252 agree, so the code point is the byte to
        // write. Anything above 0xFF becomes a question mark; a new text should keep to characters
        // up to ÿ.
        out[n++] = char(c <= 0xFF ? c : '?');
    }
    // Written even for an empty text, so size must be at least 1.
    out[n] = 0;
}

} // namespace

// Returns null for the statuses that need no message, so the caller must test the result before
// using it. All other statuses share one static buffer, overwritten by the next call that has a
// text.
const char* kioGetDvdMessage(S32 status) {
    static char buffer[kBufferSize];
    switch (status) {
    case -1:
        toCodePage(pick(kDvdFatal), buffer, kBufferSize);
        return buffer;
    case 0:
    case 1:
    case 7:
    case 8:
        return nullptr;
    case 4:
    case 6: {
        // The converted format needs a buffer of its own, because snprintf must not read its
        // format from the buffer it writes to. The conversion leaves %s intact, as it is ASCII.
        char pattern[kBufferSize];
        toCodePage(pick(kDvdInsert), pattern, kBufferSize);
        // In English this gives "Please insert the Brask Zarod disc."
        std::snprintf(buffer, kBufferSize, pattern, kGameName);
        return buffer;
    }
    case 11:
        toCodePage(pick(kDvdUnreadable), buffer, kBufferSize);
        return buffer;
    default:
        // The same English text in every language; being ASCII, it needs no conversion.
        std::snprintf(buffer, kBufferSize, "Unknown Dvd error.");
        return buffer;
    }
}

// Never returns null: a code outside the table gets a fixed English text. The buffer is separate
// from those of the disc and remote functions, so their calls do not disturb a text returned here.
const char* kioGetNANDMessage(S32 code) {
    static char buffer[kBufferSize];
    // The bound follows the table, so a row added at the end is reachable at once. With rows 0 to
    // 13, code 14 is the first one refused; the negative test must stay, as the code is used as an
    // array index.
    if (code < 0 || code >= S32(std::size(kNand)))
        std::snprintf(buffer, kBufferSize, "Unknown NAND error.");
    else
        toCodePage(pick(kNand[code]), buffer, kBufferSize);
    return buffer;
}

// Works like kioGetNANDMessage, on the remote's table and with its own buffer. The input layer's
// error check fetches two texts in a row and keeps each in a std::string, since the second call
// overwrites the first; those copies stay in the language of that first fetch.
const char* kioGetCONTMessage(S32 code) {
    static char buffer[kBufferSize];
    // An unknown code gets a text of its own, not the save memory's.
    if (code < 0 || code >= S32(std::size(kCont)))
        std::snprintf(buffer, kBufferSize, "Unknown Kio Remote error.");
    else
        toCodePage(pick(kCont[code]), buffer, kBufferSize);
    // Points into static storage: the caller must not free it.
    return buffer;
}
