<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en">
<context>
    <name>AddressBook</name>
    <message>
        <source>First</source>
        <translation>Vorname</translation>
    </message>
    <message>
        <source>Middle</source>
        <translation>Zweiter Vorname</translation>
    </message>
    <message>
        <source>Last</source>
        <translation>Nachname</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Business</source>
        <translation>Geschäftlich</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobil</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Privat</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>Fax</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>E-mail 2</source>
        <translation>E-Mail 2</translation>
    </message>
    <message>
        <source>Home QV</source>
        <translation>Heimat-QV</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Local Address Book</source>
        <translation>Lokales Adressbuch</translation>
    </message>
    <message>
        <source>QV Directory</source>
        <translation>QV-Verzeichnis</translation>
    </message>
    <message>
        <source>Buddies</source>
        <translation>Buddys</translation>
    </message>
    <message>
        <source>Speed Dial</source>
        <translation>Kurzwahl</translation>
    </message>
    <message>
        <source>The address book file &quot;%1&quot; could not be read. It is left as it is and changes to the address book are not saved into it until you choose an address book file in the settings.</source>
        <translation>Die Adressbuchdatei &quot;%1&quot; konnte nicht gelesen werden. Sie bleibt, wie sie ist, und Änderungen am Adressbuch werden nicht darin gespeichert, bis Sie in den Einstellungen eine Adressbuchdatei wählen.</translation>
    </message>
    <message>
        <source>The address book could not be saved to &quot;%1&quot;. Your changes are kept while the program runs and are saved at the next attempt; check that the disk has room and that the file can be written.</source>
        <translation>Das Adressbuch konnte nicht in &quot;%1&quot; gespeichert werden. Ihre Änderungen bleiben erhalten, solange das Programm läuft, und werden beim nächsten Versuch gespeichert; prüfen Sie, ob auf dem Datenträger Platz ist und die Datei geschrieben werden kann.</translation>
    </message>
</context>
<context>
    <name>AddressBookProperties</name>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>E-mail 2</source>
        <translation>E-Mail 2</translation>
    </message>
    <message>
        <source>Business</source>
        <translation>Geschäftlich</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobil</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Privat</translation>
    </message>
    <message>
        <source>Fax</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Namenszusatz</translation>
    </message>
    <message>
        <source>Nick</source>
        <translation>Spitzname</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Vollständiger Name</translation>
    </message>
</context>
<context>
    <name>AddressBookTools</name>
    <message>
        <source>&apos;</source>
        <translation>&apos;</translation>
    </message>
    <message>
        <source>:</source>
        <translation>:</translation>
    </message>
</context>
<context>
    <name>TMappingSetup</name>
    <message>
        <source>Property Source</source>
        <translation>Quelle der Eigenschaft</translation>
    </message>
</context>
<context>
    <name>TImportWizardForm</name>
    <message>
        <source>%1 Import</source>
        <translation>%1 importieren</translation>
    </message>
    <message>
        <source>%1 entries were successfully imported into %2</source>
        <translation>%1 Einträge wurden erfolgreich in %2 importiert</translation>
    </message>
    <message>
        <source>&amp;Allow duplicates to be created</source>
        <translation>&amp;Doppelte Einträge zulassen</translation>
    </message>
    <message>
        <source>&amp;Do not import duplicate items</source>
        <translation>Doppelte Einträge &amp;nicht importieren</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Fertig stellen</translation>
    </message>
    <message>
        <source>&amp;Next  &gt;</source>
        <translation>&amp;Weiter  &gt;</translation>
    </message>
    <message>
        <source>&lt;  &amp;Back</source>
        <translation>&lt;  &amp;Zurück</translation>
    </message>
    <message>
        <source>Address book was successfully imported</source>
        <translation>Das Adressbuch wurde erfolgreich importiert</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Are you sure you want to stop %1 import?</source>
        <translation>Möchten Sie den Import von %1 wirklich abbrechen?</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Click Next to start import</source>
        <translation>Klicken Sie auf Weiter, um den Import zu starten</translation>
    </message>
    <message>
        <source>Comma separated text (*.csv)</source>
        <translation>Kommagetrennter Text (*.csv)</translation>
    </message>
    <message>
        <source>Comma separated text file (*.csv)</source>
        <translation>Kommagetrennte Textdatei (*.csv)</translation>
    </message>
    <message>
        <source>File %1 does not look like containing comma-separated text.<byte value="xd"/>
<byte value="xd"/>
Do you want to continue import?</source>
        <translation>Die Datei %1 scheint keinen kommagetrennten Text zu enthalten.<byte value="xd"/>
<byte value="xd"/>
Möchten Sie den Import fortsetzen?</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>Dateiname:</translation>
    </message>
    <message>
        <source>First record</source>
        <translation>Erster Datensatz</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Import options</source>
        <translation>Importoptionen</translation>
    </message>
    <message>
        <source>Import progress</source>
        <translation>Importfortschritt</translation>
    </message>
    <message>
        <source>LDAP server</source>
        <translation>LDAP-Server</translation>
    </message>
    <message>
        <source>Last record</source>
        <translation>Letzter Datensatz</translation>
    </message>
    <message>
        <source>Next record</source>
        <translation>Nächster Datensatz</translation>
    </message>
    <message>
        <source>Please define at least one property source.</source>
        <translation>Bitte legen Sie mindestens eine Quelle für eine Eigenschaft fest.</translation>
    </message>
    <message>
        <source>Previous record</source>
        <translation>Vorheriger Datensatz</translation>
    </message>
    <message>
        <source>QV User Property</source>
        <translation>QV-Benutzereigenschaft</translation>
    </message>
    <message>
        <source>R&amp;eplace duplicates with items imported</source>
        <translation>Doppelte Einträge durch importierte &amp;ersetzen</translation>
    </message>
    <message>
        <source>Sample data</source>
        <translation>Beispieldaten</translation>
    </message>
    <message>
        <source>Source Fields</source>
        <translation>Quellfelder</translation>
    </message>
    <message>
        <source>The import stopped at record %1: %2<byte value="xd"/>
<byte value="xd"/>
%3 entries were imported before it.</source>
        <translation>Der Import wurde bei Datensatz %1 beendet: %2<byte value="xd"/>
<byte value="xd"/>
Davor wurden %3 Einträge importiert.</translation>
    </message>
    <message>
        <source>There are no entries to import into %1</source>
        <translation>Es gibt keine Einträge, die in %1 importiert werden können</translation>
    </message>
    <message>
        <source>This can take a few minutes and can be cancelled</source>
        <translation>Das kann einige Minuten dauern und kann abgebrochen werden</translation>
    </message>
    <message>
        <source>You are ready to start import address book entries</source>
        <translation>Der Import der Adressbucheinträge kann beginnen</translation>
    </message>
    <message>
        <source>Duplicated entries are allowed</source>
        <translation>Doppelte Einträge sind zugelassen</translation>
    </message>
    <message>
        <source>Duplicated entries will be replaced with items imported</source>
        <translation>Doppelte Einträge werden durch importierte ersetzt</translation>
    </message>
    <message>
        <source>Duplicated entries will be skipped</source>
        <translation>Doppelte Einträge werden übersprungen</translation>
    </message>
    <message>
        <source>Import in progress...</source>
        <translation>Import läuft...</translation>
    </message>
    <message>
        <source>Import is about to be started</source>
        <translation>Der Import beginnt gleich</translation>
    </message>
    <message>
        <source>Map QV user properties to source fields</source>
        <translation>QV-Benutzereigenschaften den Quellfeldern zuordnen</translation>
    </message>
    <message>
        <source>Select source file</source>
        <translation>Quelldatei wählen</translation>
    </message>
    <message>
        <source>Select source type</source>
        <translation>Quelltyp wählen</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>%1 import is in progress. You must wait until the current import process is finished before attempting to import another address book</source>
        <translation>Der Import von %1 läuft. Sie müssen warten, bis der laufende Import beendet ist, bevor Sie ein anderes Adressbuch importieren können</translation>
    </message>
</context>
<context>
    <name>TUserPreferencesViewForm</name>
    <message>
        <source>User Preferences</source>
        <translation>Benutzereinstellungen</translation>
    </message>
    <message>
        <source>Device Access Policy</source>
        <translation>Gerätezugriff</translation>
    </message>
    <message>
        <source>Presence</source>
        <translation>Präsenz</translation>
    </message>
    <message>
        <source>Call Handling</source>
        <translation>Anrufbehandlung</translation>
    </message>
    <message>
        <source>Call Log</source>
        <translation>Anrufliste</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Anwendung</translation>
    </message>
    <message>
        <source>Chat and IM</source>
        <translation>Chat und Sofortnachrichten</translation>
    </message>
    <message>
        <source>Chat and IM Messages</source>
        <translation>Chat- und Sofortnachrichten</translation>
    </message>
    <message>
        <source>ACD and Operator</source>
        <translation>ACD und Vermittlung</translation>
    </message>
    <message>
        <source>Voice Mail</source>
        <translation>Voicemail</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Bestätigungen</translation>
    </message>
    <message>
        <source>Voice Mail Notification</source>
        <translation>Voicemail-Benachrichtigung</translation>
    </message>
    <message>
        <source>Sounds</source>
        <translation>Klänge</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Anrufe</translation>
    </message>
    <message>
        <source>Softphone</source>
        <translation>Softphone</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>Ü&amp;bernehmen</translation>
    </message>
    <message>
        <source>Show call log</source>
        <translation>Anrufliste anzeigen</translation>
    </message>
    <message>
        <source>Days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>Einträge</translation>
    </message>
    <message>
        <source>Stay in system t&amp;ray</source>
        <translation>Im Infobe&amp;reich bleiben</translation>
    </message>
    <message>
        <source>Stay on &amp;top</source>
        <translation>Immer im &amp;Vordergrund</translation>
    </message>
    <message>
        <source>Launch at Windows startup</source>
        <translation>Beim Windows-Start starten</translation>
    </message>
    <message>
        <source>Restore minimized application on incoming call</source>
        <translation>Minimiertes Programm bei eingehendem Anruf wiederherstellen</translation>
    </message>
    <message>
        <source>Show session control &amp;buttons</source>
        <translation>Sitzungs&amp;schaltflächen anzeigen</translation>
    </message>
    <message>
        <source>&amp;Large session icons</source>
        <translation>&amp;Große Sitzungssymbole</translation>
    </message>
    <message>
        <source>Use &amp;Windows font</source>
        <translation>&amp;Windows-Schriftart verwenden</translation>
    </message>
    <message>
        <source>Use &amp;this font</source>
        <translation>&amp;Diese Schriftart verwenden</translation>
    </message>
    <message>
        <source>Use &amp;color scheme</source>
        <translation>&amp;Farbschema verwenden</translation>
    </message>
    <message>
        <source>&amp;Show toolbar</source>
        <translation>Symbolleiste &amp;anzeigen</translation>
    </message>
    <message>
        <source>Picture Only</source>
        <translation>Nur Bild</translation>
    </message>
    <message>
        <source>Picture And Text</source>
        <translation>Bild und Text</translation>
    </message>
    <message>
        <source>Text Only</source>
        <translation>Nur Text</translation>
    </message>
    <message>
        <source>Show &amp;All</source>
        <translation>A&amp;lle anzeigen</translation>
    </message>
    <message>
        <source>S&amp;elected</source>
        <translation>Aus&amp;gewählte</translation>
    </message>
    <message>
        <source>Wrap up time, seconds</source>
        <translation>Nachbearbeitungszeit, Sekunden</translation>
    </message>
    <message>
        <source>&amp;When active on a call as an ACD agent or operator become busy as user</source>
        <translation>&amp;Bei einem Gespräch als ACD-Agent oder Vermittlung als Benutzer besetzt werden</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;Alle</translation>
    </message>
    <message>
        <source>&amp;Selected</source>
        <translation>Aus&amp;gewählte</translation>
    </message>
    <message>
        <source>G.711 &amp;u-law</source>
        <translation>G.711 &amp;u-law</translation>
    </message>
    <message>
        <source>G.711 &amp;A-law</source>
        <translation>G.711 &amp;A-law</translation>
    </message>
    <message>
        <source>G.729A (&amp;low bandwidth)</source>
        <translation>G.729A (&amp;geringe Bandbreite)</translation>
    </message>
    <message>
        <source>G.729AB (low bandwidth, with &amp;silence suppression)</source>
        <translation>G.729AB (geringe Bandbreite, mit &amp;Pausenunterdrückung)</translation>
    </message>
    <message>
        <source>Acoustic &amp;echo cancellation</source>
        <translation>Akustische &amp;Echounterdrückung</translation>
    </message>
    <message>
        <source>Changing Softphone codec requires restarting the Softphone.<byte value="xd"/>
Do you want to restart the Softphone now?<byte value="xd"/>
<byte value="xd"/>
Choosing &quot;Yes&quot; will drop your call and apply the change<byte value="xd"/>
<byte value="xd"/>
Choosing &quot;No&quot; will keep your call active but you will need to rebind the QVOR to the internal Softphone to apply the change<byte value="xd"/>
<byte value="xd"/>
Choosing &quot;Cancel&quot; will keep your call active and will not apply the change</source>
        <translation>Zum Wechsel des Softphone-Codecs muss das Softphone neu gestartet werden.<byte value="xd"/>
Möchten Sie das Softphone jetzt neu starten?<byte value="xd"/>
<byte value="xd"/>
„Ja“ beendet Ihr Gespräch und übernimmt die Änderung<byte value="xd"/>
<byte value="xd"/>
„Nein“ hält Ihr Gespräch, aber Sie müssen QVOR erneut an das interne Softphone binden, damit die Änderung wirksam wird<byte value="xd"/>
<byte value="xd"/>
„Abbrechen“ hält Ihr Gespräch und übernimmt die Änderung nicht</translation>
    </message>
    <message>
        <source>Your preferences could not be read from the server, so these settings cannot be changed now.</source>
        <translation>Ihre Einstellungen konnten nicht vom Server gelesen werden, daher können diese Einstellungen jetzt nicht geändert werden.</translation>
    </message>
    <message>
        <source>Your preferences could not be saved on the server. Please try again.</source>
        <translation>Ihre Einstellungen konnten nicht auf dem Server gespeichert werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Binding to my devices</source>
        <translation>Bindung an meine Geräte</translation>
    </message>
    <message>
        <source>Allow all users to bind to my devices</source>
        <translation>Allen Benutzern erlauben, sich an meine Geräte zu binden</translation>
    </message>
    <message>
        <source>Allow only users matching my profile to bind to my devices</source>
        <translation>Nur Benutzern mit passendem Profil erlauben, sich an meine Geräte zu binden</translation>
    </message>
    <message>
        <source>Do not allow any users to bind to my devices</source>
        <translation>Keinem Benutzer erlauben, sich an meine Geräte zu binden</translation>
    </message>
    <message>
        <source>Logging into my devices</source>
        <translation>Anmelden an meinen Geräten</translation>
    </message>
    <message>
        <source>Allow all users to log into my devices</source>
        <translation>Allen Benutzern erlauben, sich an meinen Geräten anzumelden</translation>
    </message>
    <message>
        <source>Allow only users matching my profile to log into my devices</source>
        <translation>Nur Benutzern mit passendem Profil erlauben, sich an meinen Geräten anzumelden</translation>
    </message>
    <message>
        <source>Do not allow any users to log into my devices</source>
        <translation>Keinem Benutzer erlauben, sich an meinen Geräten anzumelden</translation>
    </message>
    <message>
        <source>Calls of my bound device</source>
        <translation>Anrufe meines gebundenen Geräts</translation>
    </message>
    <message>
        <source>Manage using QVOR for my bound device</source>
        <translation>Für mein gebundenes Gerät mit QVOR verwalten</translation>
    </message>
    <message>
        <source>Manage using the phone</source>
        <translation>Mit dem Telefon verwalten</translation>
    </message>
    <message>
        <source>My presence is visible to</source>
        <translation>Meine Präsenz ist sichtbar für</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alle</translation>
    </message>
    <message>
        <source>Those matching my profile</source>
        <translation>Benutzer mit passendem Profil</translation>
    </message>
    <message>
        <source>Buddies</source>
        <translation>Buddies</translation>
    </message>
    <message>
        <source>List</source>
        <translation>Liste</translation>
    </message>
    <message>
        <source>Automatic presence</source>
        <translation>Automatische Präsenz</translation>
    </message>
    <message>
        <source>After</source>
        <translation>Nach</translation>
    </message>
    <message>
        <source>minutes of no activity show me as &quot;Be Right Back&quot;</source>
        <translation>Minuten ohne Aktivität als &quot;Bin gleich zurück&quot; anzeigen</translation>
    </message>
    <message>
        <source>minutes of no activity show me as &quot;Not Available&quot; when my current presence is &quot;Be Right Back&quot;</source>
        <translation>Minuten ohne Aktivität als &quot;Nicht verfügbar&quot; anzeigen, wenn meine Präsenz &quot;Bin gleich zurück&quot; ist</translation>
    </message>
    <message>
        <source>minutes of no activity show me as &quot;Not Available&quot; when my current presence is &quot;Available&quot; or &quot;Be Right Back&quot;</source>
        <translation>Minuten ohne Aktivität als &quot;Nicht verfügbar&quot; anzeigen, wenn meine Präsenz &quot;Verfügbar&quot; oder &quot;Bin gleich zurück&quot; ist</translation>
    </message>
    <message>
        <source>User wrap up time, seconds</source>
        <translation>Nachbearbeitungszeit als Benutzer, Sekunden</translation>
    </message>
    <message>
        <source>IM</source>
        <translation>Sofortnachricht</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Show date</source>
        <translation>Datum anzeigen</translation>
    </message>
    <message>
        <source>Show time</source>
        <translation>Uhrzeit anzeigen</translation>
    </message>
    <message>
        <source>Pop up notification</source>
        <translation>Benachrichtigung einblenden</translation>
    </message>
    <message>
        <source>Bring to front</source>
        <translation>In den Vordergrund holen</translation>
    </message>
    <message>
        <source>Save sessions</source>
        <translation>Sitzungen speichern</translation>
    </message>
    <message>
        <source>Date format</source>
        <translation>Datumsformat</translation>
    </message>
    <message>
        <source>Long format</source>
        <translation>Langes Format</translation>
    </message>
    <message>
        <source>Short format</source>
        <translation>Kurzes Format</translation>
    </message>
    <message>
        <source>Save sessions in this folder:</source>
        <translation>Sitzungen in diesem Ordner speichern:</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Durchsuchen...</translation>
    </message>
    <message>
        <source>Delete after, days</source>
        <translation>Löschen nach Tagen</translation>
    </message>
    <message>
        <source>&amp;Always dock instant message windows</source>
        <translation>Sofortnachrichtenfenster &amp;immer andocken</translation>
    </message>
    <message>
        <source>Chat Session History Folder</source>
        <translation>Ordner für den Chatverlauf</translation>
    </message>
    <message>
        <source>Sending text</source>
        <translation>Text senden</translation>
    </message>
    <message>
        <source>&amp;Enter sends text, Ctrl-Enter gives new line</source>
        <translation>&amp;Eingabe sendet den Text, Strg+Eingabe beginnt eine neue Zeile</translation>
    </message>
    <message>
        <source>&amp;Ctrl-Enter sends text, Enter gives new line</source>
        <translation>&amp;Strg+Eingabe sendet den Text, Eingabe beginnt eine neue Zeile</translation>
    </message>
    <message>
        <source>Pass instant messages to my phone</source>
        <translation>Sofortnachrichten an mein Telefon weitergeben</translation>
    </message>
    <message>
        <source>&amp;Never</source>
        <translation>&amp;Nie</translation>
    </message>
    <message>
        <source>&amp;Always</source>
        <translation>&amp;Immer</translation>
    </message>
    <message>
        <source>Only when &amp;QVOR is not running</source>
        <translation>Nur wenn &amp;QVOR nicht läuft</translation>
    </message>
    <message>
        <source>On receipt of IM</source>
        <translation>Bei Empfang einer Sofortnachricht</translation>
    </message>
    <message>
        <source>On receipt of Chat message</source>
        <translation>Bei Empfang einer Chat-Nachricht</translation>
    </message>
    <message>
        <source>On receipt of Chat request</source>
        <translation>Bei Empfang einer Chat-Anfrage</translation>
    </message>
    <message>
        <source>On incoming external call</source>
        <translation>Bei eingehendem externem Anruf</translation>
    </message>
    <message>
        <source>On incoming internal call</source>
        <translation>Bei eingehendem internem Anruf</translation>
    </message>
    <message>
        <source>Call on hold</source>
        <translation>Anruf gehalten</translation>
    </message>
    <message>
        <source>For failure</source>
        <translation>Bei Fehlern</translation>
    </message>
    <message>
        <source>For voice mail</source>
        <translation>Bei Voicemail</translation>
    </message>
    <message>
        <source>Windows default beep</source>
        <translation>Windows-Standardton</translation>
    </message>
    <message>
        <source>Browse for sound</source>
        <translation>Klang auswählen</translation>
    </message>
    <message>
        <source>Sounds (*.wav)</source>
        <translation>Klänge (*.wav)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Ereignis</translation>
    </message>
    <message>
        <source>Sound file name</source>
        <translation>Klangdatei</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>&amp;Local voice mail storage name</source>
        <translation>&amp;Lokaler Voicemail-Speicher</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Auswählen...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <source>Delete &amp;box to &quot;Deleted&quot; box</source>
        <translation>&amp;Box in die Box &quot;Gelöscht&quot; löschen</translation>
    </message>
    <message>
        <source>Delete me&amp;ssage to &quot;Deleted&quot; box</source>
        <translation>Na&amp;chricht in die Box &quot;Gelöscht&quot; löschen</translation>
    </message>
    <message>
        <source>File name you entered is not valid. Please correct it and try again.</source>
        <translation>Der eingegebene Dateiname ist ungültig. Bitte korrigieren Sie ihn und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Cannot use &quot;%s&quot; as voice mail storage. It is a subfolder of the current voice mail storage.</source>
        <translation>&quot;%s&quot; kann nicht als Voicemail-Speicher verwendet werden. Es ist ein Unterordner des aktuellen Voicemail-Speichers.</translation>
    </message>
    <message>
        <source>The &quot;%s&quot; is already used as voice mail storage by other users. Do you want to share it?</source>
        <translation>&quot;%s&quot; wird bereits von anderen Benutzern als Voicemail-Speicher verwendet. Möchten Sie ihn gemeinsam nutzen?</translation>
    </message>
    <message>
        <source>The storage &quot;%s&quot; already exists. Do you want to use it?</source>
        <translation>Der Speicher &quot;%s&quot; existiert bereits. Möchten Sie ihn verwenden?</translation>
    </message>
    <message>
        <source>Cannot use &quot;%s&quot; as voice mail storage. It might be opened by another application. Close all other applications and try to select voice mail storage again.</source>
        <translation>&quot;%s&quot; kann nicht als Voicemail-Speicher verwendet werden. Er ist möglicherweise von einer anderen Anwendung geöffnet. Schließen Sie alle anderen Anwendungen und wählen Sie den Voicemail-Speicher erneut.</translation>
    </message>
    <message>
        <source>Unknown error encountered during voice mail storage save</source>
        <translation>Unbekannter Fehler beim Speichern des Voicemail-Speichers</translation>
    </message>
    <message>
        <source>Voice Mail Storage Folder</source>
        <translation>Ordner des Voicemail-Speichers</translation>
    </message>
    <message>
        <source>&amp;Copy box</source>
        <translation>Box &amp;kopieren</translation>
    </message>
    <message>
        <source>&amp;Move box</source>
        <translation>Box &amp;verschieben</translation>
    </message>
    <message>
        <source>&amp;Delete box</source>
        <translation>Box &amp;löschen</translation>
    </message>
    <message>
        <source>D&amp;elete empty box</source>
        <translation>L&amp;eere Box löschen</translation>
    </message>
    <message>
        <source>C&amp;opy message</source>
        <translation>Nachricht k&amp;opieren</translation>
    </message>
    <message>
        <source>Mo&amp;ve message</source>
        <translation>Nachricht versc&amp;hieben</translation>
    </message>
    <message>
        <source>Dele&amp;te message</source>
        <translation>Nachricht lösc&amp;hen</translation>
    </message>
    <message>
        <source>Enable notification</source>
        <translation>Benachrichtigung einschalten</translation>
    </message>
    <message>
        <source>by voice call to</source>
        <translation>per Anruf an</translation>
    </message>
    <message>
        <source>by email to</source>
        <translation>per E-Mail an</translation>
    </message>
    <message>
        <source>Send notifications only for voice mails marked urgent</source>
        <translation>Nur für dringende Voicemails benachrichtigen</translation>
    </message>
    <message>
        <source>First notification after, minutes</source>
        <translation>Erste Benachrichtigung nach, Minuten</translation>
    </message>
    <message>
        <source>Subsequent notifications every, minutes</source>
        <translation>Weitere Benachrichtigungen alle, Minuten</translation>
    </message>
</context>
<context>
    <name>CSVImportSource</name>
    <message>
        <source>File &quot;%1&quot; does not exist</source>
        <translation>Die Datei &quot;%1&quot; existiert nicht</translation>
    </message>
    <message>
        <source>Unable to access file &quot;%1&quot;</source>
        <translation>Auf die Datei &quot;%1&quot; kann nicht zugegriffen werden</translation>
    </message>
    <message>
        <source>Unable to open file &quot;%1&quot;</source>
        <translation>Die Datei &quot;%1&quot; kann nicht geöffnet werden</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; cannot be imported: it is larger than %2 MB.</source>
        <translation>Die Datei &quot;%1&quot; kann nicht importiert werden: Sie ist größer als %2 MB.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; cannot be imported: one of its fields is longer than %2 MB.</source>
        <translation>Die Datei &quot;%1&quot; kann nicht importiert werden: Eines ihrer Felder ist länger als %2 MB.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; cannot be imported: it begins as UTF-16 text but is not valid UTF-16.</source>
        <translation>Die Datei &quot;%1&quot; kann nicht importiert werden: Sie beginnt als UTF-16-Text, ist aber kein gültiges UTF-16.</translation>
    </message>
</context>
<context>
    <name>MappingInterpreter</name>
    <message>
        <source>Function _Left takes 2 arguments</source>
        <translation>Die Funktion _Left hat 2 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _Left must be Integer</source>
        <translation>Falsche Funktionssyntax. Das zweite Argument von _Left muss eine ganze Zahl sein</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Left(text,num_chars)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _Left(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _Right takes 2 arguments</source>
        <translation>Die Funktion _Right hat 2 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _Right must be Integer</source>
        <translation>Falsche Funktionssyntax. Das zweite Argument von _Right muss eine ganze Zahl sein</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Right(text,num_chars)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _Right(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _Mid takes 3 arguments</source>
        <translation>Die Funktion _Mid hat 3 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second and third arguments of _Mid must be Integer</source>
        <translation>Falsche Funktionssyntax. Das zweite und dritte Argument von _Mid müssen ganze Zahlen sein</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Mid(text,start_num,num_chars)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _Mid(text,start_num,num_chars)</translation>
    </message>
    <message>
        <source>Function _Before takes 2 arguments</source>
        <translation>Die Funktion _Before hat 2 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Before(text,delim_text)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _Before(text,delim_text)</translation>
    </message>
    <message>
        <source>Function _After takes 2 arguments</source>
        <translation>Die Funktion _After hat 2 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _After(text,delim_text)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _After(text,delim_text)</translation>
    </message>
    <message>
        <source>Function _LeftN takes 2 arguments</source>
        <translation>Die Funktion _LeftN hat 2 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _LeftN must be Integer</source>
        <translation>Falsche Funktionssyntax. Das zweite Argument von _LeftN muss eine ganze Zahl sein</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _LeftN(text,num_chars)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _LeftN(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _RightN takes 2 arguments</source>
        <translation>Die Funktion _RightN hat 2 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _RightN must be Integer</source>
        <translation>Falsche Funktionssyntax. Das zweite Argument von _RightN muss eine ganze Zahl sein</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _RightN(text,num_chars)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _RightN(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _MidN takes 3 arguments</source>
        <translation>Die Funktion _MidN hat 3 Argumente</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second and third arguments of _MidN must be Integer</source>
        <translation>Falsche Funktionssyntax. Das zweite und dritte Argument von _MidN müssen ganze Zahlen sein</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _MidN(text,start_num,num_digits)</source>
        <translation>Falsche Funktionssyntax. Richtig ist: _MidN(text,start_num,num_digits)</translation>
    </message>
    <message>
        <source>Wrong function syntax. </source>
        <translation>Falsche Funktionssyntax. </translation>
    </message>
    <message>
        <source>Field closing bracket &quot;&gt;&quot; missing</source>
        <translation>Schließende Feldklammer &quot;&gt;&quot; fehlt</translation>
    </message>
    <message>
        <source>Function starting from symbol &quot;_&quot; has no arguments</source>
        <translation>Die mit dem Zeichen &quot;_&quot; beginnende Funktion hat keine Argumente</translation>
    </message>
    <message>
        <source>Function %1 is not supported</source>
        <translation>Die Funktion %1 wird nicht unterstützt</translation>
    </message>
    <message>
        <source>Closing bracket &quot;)&quot; missing</source>
        <translation>Schließende Klammer &quot;)&quot; fehlt</translation>
    </message>
    <message>
        <source>Field &quot;%1&quot; does not exist in Data Source</source>
        <translation>Das Feld &quot;%1&quot; gibt es in der Datenquelle nicht</translation>
    </message>
    <message>
        <source>Syntax error in the source expression<byte value="xd"/>
for &quot;%1&quot; : %2</source>
        <translation>Syntaxfehler im Quellausdruck<byte value="xd"/>
für &quot;%1&quot; : %2</translation>
    </message>
</context>
<context>
    <name>CallRuleDialogs</name>
    <message>
        <source>&quot;%1&quot; is invalid Phone Number or User ID</source>
        <translation>&quot;%1&quot; ist keine gültige Rufnummer oder Benutzerkennung</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Your Presence</source>
        <translation>Ihre Anwesenheit</translation>
    </message>
    <message>
        <source>Presence</source>
        <translation>Anwesenheit</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Sonntag</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Montag</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Dienstag</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Mittwoch</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Donnerstag</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Freitag</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Samstag</translation>
    </message>
    <message>
        <source>Days of Week</source>
        <translation>Wochentage</translation>
    </message>
    <message>
        <source>Call Received From...</source>
        <translation>Anruf von...</translation>
    </message>
    <message>
        <source>Phone Number or User ID</source>
        <translation>Rufnummer oder Benutzerkennung</translation>
    </message>
    <message>
        <source>Call From</source>
        <translation>Anruf von</translation>
    </message>
    <message>
        <source>&amp;Add...</source>
        <translation>&amp;Hinzufügen...</translation>
    </message>
    <message>
        <source>&amp;Modify...</source>
        <translation>Ä&amp;ndern...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Date Span</source>
        <translation>Zeitraum</translation>
    </message>
    <message>
        <source>Calls Received</source>
        <translation>Eingegangene Anrufe</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>To</source>
        <translation>Bis</translation>
    </message>
    <message>
        <source>The &quot;date from&quot; can not be later than the &quot;date to&quot;!</source>
        <translation>Das &quot;Datum von&quot; darf nicht nach dem &quot;Datum bis&quot; liegen!</translation>
    </message>
    <message>
        <source>OR</source>
        <translation>ODER</translation>
    </message>
    <message>
        <source>&amp;More</source>
        <translation>&amp;Mehr</translation>
    </message>
    <message>
        <source>&amp;Less</source>
        <translation>&amp;Weniger</translation>
    </message>
    <message>
        <source>&quot;Time From&quot; %1 can not be greater than &quot;Time To&quot; %2!<byte value="xd"/>Please, correct time frame.</source>
        <translation>&quot;Zeit von&quot; %1 darf nicht nach &quot;Zeit bis&quot; %2 liegen!<byte value="xd"/>Bitte korrigieren Sie den Zeitraum.</translation>
    </message>
    <message>
        <source>Call Handling Action</source>
        <translation>Aktion der Anrufbehandlung</translation>
    </message>
    <message>
        <source>Action Type</source>
        <translation>Art der Aktion</translation>
    </message>
    <message>
        <source>&amp;Forward to</source>
        <translation>&amp;Weiterleiten an</translation>
    </message>
    <message>
        <source>Forward to &amp;Voice mail</source>
        <translation>An &amp;Voicemail weiterleiten</translation>
    </message>
    <message>
        <source>&amp;Reject</source>
        <translation>&amp;Abweisen</translation>
    </message>
    <message>
        <source>You are setting up a call handling rule which will reject calls. <byte value="xd"/>All calls matching this rule will be dropped by the system without notification!</source>
        <translation>Sie richten eine Regel ein, die Anrufe abweist. <byte value="xd"/>Alle Anrufe, auf die diese Regel zutrifft, werden vom System ohne Benachrichtigung verworfen!</translation>
    </message>
    <message>
        <source>Phone number or extension you entered is invalid!<byte value="xd"/>Valid characters for extension: &quot;0&quot;-&quot;9&quot;, &quot;(&quot;, &quot;)&quot;, &quot;-&quot;, &quot;*&quot;, &quot;#&quot;</source>
        <translation>Die eingegebene Rufnummer oder Nebenstelle ist ungültig!<byte value="xd"/>Gültige Zeichen für eine Nebenstelle: &quot;0&quot;-&quot;9&quot;, &quot;(&quot;, &quot;)&quot;, &quot;-&quot;, &quot;*&quot;, &quot;#&quot;</translation>
    </message>
    <message>
        <source>Invalid numeric value!</source>
        <translation>Ungültiger Zahlenwert!</translation>
    </message>
    <message>
        <source>The value you entered is out of range!<byte value="xd"/>Allowed values are within %1..%2.</source>
        <translation>Der eingegebene Wert liegt außerhalb des Bereichs!<byte value="xd"/>Erlaubt sind Werte von %1 bis %2.</translation>
    </message>
    <message>
        <source>Location Rule</source>
        <translation>Standortregel</translation>
    </message>
    <message>
        <source>Office Location</source>
        <translation>Bürostandort</translation>
    </message>
</context>
<context>
    <name>CallRulesEditor</name>
    <message>
        <source>Call Rule Editor</source>
        <translation>Regeleditor</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Regel</translation>
    </message>
    <message>
        <source>Check events triggering the rule:</source>
        <translation>Wählen Sie die Ereignisse, die die Regel auslösen:</translation>
    </message>
    <message>
        <source>Check conditions you want to apply to this rule:</source>
        <translation>Wählen Sie die Bedingungen dieser Regel:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>When I am using the phone</source>
        <translation>Wenn ich telefoniere</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Keine Antwort</translation>
    </message>
    <message>
        <source>Any incoming call</source>
        <translation>Jeder eingehende Anruf</translation>
    </message>
    <message>
        <source>My presence</source>
        <translation>Meine Anwesenheit</translation>
    </message>
    <message>
        <source>Call from...</source>
        <translation>Anruf von...</translation>
    </message>
    <message>
        <source>Date range</source>
        <translation>Zeitraum</translation>
    </message>
    <message>
        <source>Time of the day</source>
        <translation>Tageszeit</translation>
    </message>
    <message>
        <source>On days of week</source>
        <translation>An Wochentagen</translation>
    </message>
    <message>
        <source>Holidays</source>
        <translation>Feiertage</translation>
    </message>
    <message>
        <source>My location is...</source>
        <translation>Mein Standort ist...</translation>
    </message>
    <message>
        <source>Incomplete rule specification! <byte value="xd"/>Please, provide values for all marked parameters.</source>
        <translation>Unvollständige Regel! <byte value="xd"/>Bitte geben Sie Werte für alle markierten Angaben an.</translation>
    </message>
    <message>
        <source>The rule description has to have at least one event defined!<byte value="xd"/>Please, complete rule description</source>
        <translation>Die Regel muss mindestens ein Ereignis enthalten!<byte value="xd"/>Bitte vervollständigen Sie die Regel</translation>
    </message>
    <message>
        <source>The rule is too long to be stored on the PBX: %1</source>
        <translation>Die Regel ist zu lang, um in der Telefonanlage gespeichert zu werden: %1</translation>
    </message>
</context>
<context>
    <name>CallRulesWindow</name>
    <message>
        <source>Show rules for location</source>
        <translation>Regeln für Standort anzeigen</translation>
    </message>
    <message>
        <source>&amp;New...</source>
        <translation>&amp;Neu...</translation>
    </message>
    <message>
        <source>&amp;Modify...</source>
        <translation>Ä&amp;ndern...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>Nach &amp;oben</translation>
    </message>
    <message>
        <source>D&amp;own</source>
        <translation>Nach &amp;unten</translation>
    </message>
    <message>
        <source>Call Handling Rules</source>
        <translation>Regeln der Anrufbehandlung</translation>
    </message>
    <message>
        <source>All Locations</source>
        <translation>Alle Standorte</translation>
    </message>
    <message>
        <source>No description available</source>
        <translation>Keine Beschreibung verfügbar</translation>
    </message>
    <message>
        <source>You exceeded maximum number (%1) of Call Handling Rules per user!</source>
        <translation>Sie haben die Höchstzahl (%1) der Regeln je Benutzer überschritten!</translation>
    </message>
    <message>
        <source>New rule</source>
        <translation>Neue Regel</translation>
    </message>
    <message>
        <source>You just changed order of rules that are currently hidden with location filter.<byte value="xd"/>Please check changes in &quot;All Locations&quot; mode!</source>
        <translation>Sie haben die Reihenfolge von Regeln geändert, die der Standortfilter gerade ausblendet.<byte value="xd"/>Bitte prüfen Sie die Änderungen unter &quot;Alle Standorte&quot;!</translation>
    </message>
    <message>
        <source>Unconditional rule &quot;No Answer&quot; in &quot;%1&quot; will prevent conditional rules below it from being executed!<byte value="xd"/>Do you want to proceed and save this rule?</source>
        <translation>Die unbedingte Regel &quot;Keine Antwort&quot; in &quot;%1&quot; verhindert, dass die Regeln darunter ausgeführt werden!<byte value="xd"/>Möchten Sie fortfahren und diese Regel speichern?</translation>
    </message>
    <message>
        <source>Changes in QV Groups were detected. Some rules were disabled accordingly.<byte value="xd"/>Please check location related rules before applying changes!</source>
        <translation>Die QV-Gruppen haben sich geändert. Einige Regeln wurden deshalb ausgeschaltet.<byte value="xd"/>Bitte prüfen Sie die Standortregeln, bevor Sie die Änderungen übernehmen!</translation>
    </message>
</context>
<context>
    <name>DCXResident</name>
    <message>
        <source>Cannot connect to DCX: </source>
        <translation>Keine Verbindung zu DCX möglich: </translation>
    </message>
</context>
<context>
    <name>IPDomainUtils</name>
    <message>
        <source>Domain name or IP address is empty</source>
        <translation>Domänenname oder IP-Adresse ist leer</translation>
    </message>
    <message>
        <source>Domain name can not start from &quot;.&quot;</source>
        <translation>Ein Domänenname darf nicht mit &quot;.&quot; beginnen</translation>
    </message>
    <message>
        <source>Domain name can not have 2 dots in the row</source>
        <translation>Ein Domänenname darf keine 2 Punkte hintereinander enthalten</translation>
    </message>
    <message>
        <source>Invalid IP address or domain name</source>
        <translation>Ungültige IP-Adresse oder ungültiger Domänenname</translation>
    </message>
</context>
<context>
    <name>LogViewCallMediator</name>
    <message>
        <source>Today %s</source>
        <translation>Heute %s</translation>
    </message>
</context>
<context>
    <name>RuleDescription</name>
    <message>
        <source>Rule description (click on highlighted value to edit it):</source>
        <translation>Regelbeschreibung (klicken Sie auf einen hervorgehobenen Wert, um ihn zu ändern):</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>Apply this rule</source>
        <translation>Diese Regel anwenden</translation>
    </message>
    <message>
        <source>And when</source>
        <translation>Und wenn</translation>
    </message>
    <message>
        <source>When</source>
        <translation>Wenn</translation>
    </message>
    <message>
        <source>or %1</source>
        <translation>oder %1</translation>
    </message>
    <message>
        <source>and %1</source>
        <translation>und %1</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book: %s</source>
        <translation>Adressbuch: %s</translation>
    </message>
    <message>
        <source>Import book</source>
        <translation>Buch importieren</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Delete book/entry</source>
        <translation>Buch/Eintrag löschen</translation>
    </message>
    <message>
        <source>Books</source>
        <translation>Bücher</translation>
    </message>
    <message>
        <source>Show/hide book tree</source>
        <translation>Buchbaum ein-/ausblenden</translation>
    </message>
    <message>
        <source>Find entry by name</source>
        <translation>Eintrag nach Namen suchen</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Hide tree</source>
        <translation>Baum ausblenden</translation>
    </message>
    <message>
        <source>There are no entries to show</source>
        <translation>Es gibt keine Einträge zum Anzeigen</translation>
    </message>
    <message>
        <source>Create New Book</source>
        <translation>Neues Buch anlegen</translation>
    </message>
    <message>
        <source>Select where to create new book</source>
        <translation>Wählen Sie, wo das neue Buch angelegt werden soll</translation>
    </message>
    <message>
        <source>Please specify a book name. The book name cannot be blank.</source>
        <translation>Bitte geben Sie einen Buchnamen an. Der Buchname darf nicht leer sein.</translation>
    </message>
    <message>
        <source>A book with this name already exists. Please specify a different name.</source>
        <translation>Ein Buch mit diesem Namen existiert bereits. Bitte geben Sie einen anderen Namen an.</translation>
    </message>
    <message>
        <source>:</source>
        <translation>:</translation>
    </message>
    <message>
        <source>%s: %d entry</source>
        <translation>%s: %d Eintrag</translation>
    </message>
    <message>
        <source>%s: %d entries</source>
        <translation>%s: %d Einträge</translation>
    </message>
    <message>
        <source>Create New Entry</source>
        <translation>Neuen Eintrag anlegen</translation>
    </message>
    <message>
        <source>Select the address book to place entry</source>
        <translation>Wählen Sie das Adressbuch für den Eintrag</translation>
    </message>
    <message>
        <source>New &amp;Entry</source>
        <translation>Neuer &amp;Eintrag</translation>
    </message>
    <message>
        <source>New entry</source>
        <translation>Neuer Eintrag</translation>
    </message>
    <message>
        <source>New &amp;Address Book</source>
        <translation>Neues &amp;Adressbuch</translation>
    </message>
    <message>
        <source>New address book</source>
        <translation>Neues Adressbuch</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Edit entry properties</source>
        <translation>Eintragseigenschaften bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Import book</source>
        <translation>Buch &amp;importieren</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>&amp;Optionen...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Optionen...</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>&amp;Sofortnachricht senden</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>E-&amp;Mail senden</translation>
    </message>
    <message>
        <source>Rename Book</source>
        <translation>Buch umbenennen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles auswählen</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>C&amp;hat beginnen</translation>
    </message>
    <message>
        <source>&amp;Buddy</source>
        <translation>&amp;Buddy</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>&amp;Sprachnachricht senden</translation>
    </message>
    <message>
        <source>Sort...</source>
        <translation>Sortieren...</translation>
    </message>
    <message>
        <source>Shown Properties...</source>
        <translation>Angezeigte Eigenschaften...</translation>
    </message>
    <message>
        <source>Sort by &amp;First Name</source>
        <translation>Nach &amp;Vorname sortieren</translation>
    </message>
    <message>
        <source>Sort by &amp;Last Name</source>
        <translation>Nach &amp;Nachname sortieren</translation>
    </message>
    <message>
        <source>Sort by F&amp;ull Name</source>
        <translation>Nach vollständigem Na&amp;men sortieren</translation>
    </message>
    <message>
        <source>Change A&amp;lert</source>
        <translation>A&amp;larm ändern</translation>
    </message>
    <message>
        <source>Cancel Al&amp;ert</source>
        <translation>Alarm a&amp;ufheben</translation>
    </message>
    <message>
        <source>Con&amp;ference</source>
        <translation>Kon&amp;ferenz</translation>
    </message>
    <message>
        <source>Make a &amp;Call</source>
        <translation>&amp;Anrufen</translation>
    </message>
    <message>
        <source>New book</source>
        <translation>Neues Buch</translation>
    </message>
    <message>
        <source>Cannot rename the address book. An address book with the name you specified already exists. Please specify a different name.</source>
        <translation>Das Adressbuch kann nicht umbenannt werden. Ein Adressbuch mit dem angegebenen Namen existiert bereits. Bitte geben Sie einen anderen Namen an.</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete all the entries and sub directories in the %s?</source>
        <translation>Möchten Sie wirklich alle Einträge und Unterverzeichnisse in %s endgültig löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete %s?</source>
        <translation>Möchten Sie %s wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the selected entry?</source>
        <translation>Möchten Sie den ausgewählten Eintrag wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to move %s?</source>
        <translation>Möchten Sie %s wirklich verschieben?</translation>
    </message>
    <message>
        <source>Are you sure you want to move this entry?</source>
        <translation>Möchten Sie diesen Eintrag wirklich verschieben?</translation>
    </message>
</context>
<context>
    <name>TAddressBookEntryDlg</name>
    <message>
        <source>Entry Information</source>
        <translation>Eintragsinformationen</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Vollständiger Name</translation>
    </message>
    <message>
        <source>Company Name</source>
        <translation>Firmenname</translation>
    </message>
    <message>
        <source>Business Phone</source>
        <translation>Telefon geschäftlich</translation>
    </message>
    <message>
        <source>Mobile Phone</source>
        <translation>Mobiltelefon</translation>
    </message>
    <message>
        <source>Home Phone</source>
        <translation>Telefon privat</translation>
    </message>
    <message>
        <source>SIP Address</source>
        <translation>SIP-Adresse</translation>
    </message>
    <message>
        <source>Fax Number</source>
        <translation>Faxnummer</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>E-mail 2</source>
        <translation>E-Mail 2</translation>
    </message>
    <message>
        <source>First Entry</source>
        <translation>Erster Eintrag</translation>
    </message>
    <message>
        <source>Previous Entry</source>
        <translation>Vorheriger Eintrag</translation>
    </message>
    <message>
        <source>Last Entry</source>
        <translation>Letzter Eintrag</translation>
    </message>
    <message>
        <source>Next Entry</source>
        <translation>Nächster Eintrag</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>Previous entry</source>
        <translation>Vorheriger Eintrag</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>Next entry</source>
        <translation>Nächster Eintrag</translation>
    </message>
    <message>
        <source>New</source>
        <translation>Neu</translation>
    </message>
    <message>
        <source>New entry</source>
        <translation>Neuer Eintrag</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Delete entry</source>
        <translation>Eintrag löschen</translation>
    </message>
    <message>
        <source>Search by name</source>
        <translation>Nach Namen suchen</translation>
    </message>
    <message>
        <source>&amp;Save and Close</source>
        <translation>&amp;Speichern und schließen</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>S&amp;chließen</translation>
    </message>
    <message>
        <source>%d of %d</source>
        <translation>%d von %d</translation>
    </message>
    <message>
        <source>%s (read only)</source>
        <translation>%s (schreibgeschützt)</translation>
    </message>
    <message>
        <source>%s (QV Directory Entry)</source>
        <translation>%s (QV-Verzeichniseintrag)</translation>
    </message>
    <message>
        <source>Do you want to save your changes?</source>
        <translation>Möchten Sie Ihre Änderungen speichern?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the selected entry?</source>
        <translation>Möchten Sie den ausgewählten Eintrag wirklich endgültig löschen?</translation>
    </message>
</context>
<context>
    <name>TAddressBookSettingsForm</name>
    <message>
        <source>Address Book Settings</source>
        <translation>Adressbuch-Einstellungen</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Bestätigungen</translation>
    </message>
    <message>
        <source>Delete entry</source>
        <translation>Eintrag löschen</translation>
    </message>
    <message>
        <source>Delete book</source>
        <translation>Buch löschen</translation>
    </message>
    <message>
        <source>Delete empty book</source>
        <translation>Leeres Buch löschen</translation>
    </message>
    <message>
        <source>Move entry</source>
        <translation>Eintrag verschieben</translation>
    </message>
    <message>
        <source>Move book</source>
        <translation>Buch verschieben</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Darstellung</translation>
    </message>
    <message>
        <source>Always on top</source>
        <translation>Immer im Vordergrund</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>Speicherort</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Auswählen...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Speichern unter...</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Allgemein</translation>
    </message>
    <message>
        <source>Shown entry properties</source>
        <translation>Angezeigte Eintragseigenschaften</translation>
    </message>
    <message>
        <source>Default...</source>
        <translation>Standard...</translation>
    </message>
    <message>
        <source>Shown Entry Properties</source>
        <translation>Angezeigte Eintragseigenschaften</translation>
    </message>
    <message>
        <source>&amp;Sort entries by</source>
        <translation>Einträge &amp;sortieren nach</translation>
    </message>
    <message>
        <source>&amp;Then by</source>
        <translation>&amp;Dann nach</translation>
    </message>
    <message>
        <source>Then &amp;by</source>
        <translation>Dann n&amp;ach</translation>
    </message>
    <message>
        <source>Sort order</source>
        <translation>Sortierung</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>Ü&amp;bernehmen</translation>
    </message>
    <message>
        <source>File name you entered is not valid. Please correct it and try again.</source>
        <translation>Der eingegebene Dateiname ist ungültig. Bitte korrigieren Sie ihn und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>The "%s" is already used as address book by other users. Do you want to share it?</source>
        <translation>"%s" wird bereits von anderen Benutzern als Adressbuch verwendet. Möchten Sie es gemeinsam nutzen?</translation>
    </message>
    <message>
        <source>The file "%s" already exists. Do you want to overwrite it?</source>
        <translation>Die Datei "%s" existiert bereits. Möchten Sie sie überschreiben?</translation>
    </message>
    <message>
        <source>The file "%s" already exists. Do you want to use it?</source>
        <translation>Die Datei "%s" existiert bereits. Möchten Sie sie verwenden?</translation>
    </message>
    <message>
        <source>Unknown error encountered during address book save</source>
        <translation>Beim Speichern des Adressbuchs ist ein unbekannter Fehler aufgetreten</translation>
    </message>
    <message>
        <source>Cannot use "%s" as address book. It might be opened by another application. Close all other applications and try to select address book again.</source>
        <translation>"%s" kann nicht als Adressbuch verwendet werden. Die Datei ist möglicherweise von einer anderen Anwendung geöffnet. Schließen Sie alle anderen Anwendungen und wählen Sie das Adressbuch erneut aus.</translation>
    </message>
    <message>
        <source>Address book (*%s)</source>
        <translation>Adressbuch (*%s)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Do you want to change the properties of the entry shown to the default settings?</source>
        <translation>Möchten Sie die angezeigten Eintragseigenschaften auf die Standardeinstellungen zurücksetzen?</translation>
    </message>
</context>
<context>
    <name>TSortByPropFrame</name>
    <message>
        <source>Ascending</source>
        <translation>Aufsteigend</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>Absteigend</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(keine)</translation>
    </message>
</context>
<context>
    <name>TAddressBookServices</name>
    <message>
        <source>The buddy list is too large to be kept on the server</source>
        <translation>Die Buddy-Liste ist zu groß, um auf dem Server gespeichert zu werden</translation>
    </message>
</context>
<context>
    <name>TBuddies</name>
    <message>
        <source>You are not allowed to have more than %d buddies</source>
        <translation>Sie dürfen nicht mehr als %d Buddies haben</translation>
    </message>
    <message>
        <source>Unable to add buddy</source>
        <translation>Buddy konnte nicht hinzugefügt werden</translation>
    </message>
    <message>
        <source>Unable to delete buddy</source>
        <translation>Buddy konnte nicht gelöscht werden</translation>
    </message>
</context>
<context>
    <name>TBuddyListFrame</name>
    <message>
        <source>Make a &amp;Call</source>
        <translation>&amp;Anrufen</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>C&amp;hat beginnen</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>&amp;Sofortnachricht senden</translation>
    </message>
    <message>
        <source>Con&amp;ference</source>
        <translation>Kon&amp;ferenz</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>E-&amp;Mail senden</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>&amp;Sprachnachricht senden</translation>
    </message>
    <message>
        <source>Change A&amp;lert</source>
        <translation>A&amp;larm ändern</translation>
    </message>
    <message>
        <source>Cancel Al&amp;ert</source>
        <translation>Alarm auf&amp;heben</translation>
    </message>
    <message>
        <source>Create a &amp;Group</source>
        <translation>&amp;Gruppe anlegen</translation>
    </message>
    <message>
        <source>&amp;Rename Group</source>
        <translation>Gruppe &amp;umbenennen</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>New book</source>
        <translation>Neues Buch</translation>
    </message>
    <message>
        <source>Cannot rename the address book. An address book with the name you specified already exists. Please specify a different name.</source>
        <translation>Das Adressbuch kann nicht umbenannt werden. Es gibt schon ein Adressbuch mit diesem Namen. Bitte geben Sie einen anderen Namen an.</translation>
    </message>
    <message>
        <source> Buddies</source>
        <translation> Buddies</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Wird aktualisiert...</translation>
    </message>
</context>
<context>
    <name>BoundState</name>
    <message>
        <source>Bind</source>
        <translation>Binden</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Gerät</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Kontakt</translation>
    </message>
    <message>
        <source>Internal</source>
        <translation>Intern</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Bind %s failed</source>
        <translation>Binden an %s fehlgeschlagen</translation>
    </message>
    <message>
        <source>Bind failed: unknown user</source>
        <translation>Binden fehlgeschlagen: unbekannter Benutzer</translation>
    </message>
    <message>
        <source>Invalid device ID: %s</source>
        <translation>Ungültige Geräte-ID: %s</translation>
    </message>
    <message>
        <source>Device %s out of service</source>
        <translation>Gerät %s außer Betrieb</translation>
    </message>
    <message>
        <source>User has no contact %s</source>
        <translation>Der Benutzer hat keinen Kontakt %s</translation>
    </message>
    <message>
        <source>Bad contact ID (%s) in the request</source>
        <translation>Ungültige Kontakt-ID (%s) in der Anfrage</translation>
    </message>
    <message>
        <source>External contact binding is not supported</source>
        <translation>Das Binden an externe Kontakte wird nicht unterstützt</translation>
    </message>
    <message>
        <source>The owner has prohibited you from binding to device %s</source>
        <translation>Der Besitzer hat Ihnen das Binden an Gerät %s untersagt</translation>
    </message>
    <message>
        <source>In order to bind, the QVOR and the bound device must have the same location selection</source>
        <translation>Zum Binden müssen QVOR und das gebundene Gerät denselben Standort gewählt haben</translation>
    </message>
    <message>
        <source>Softphone</source>
        <translation>Softphone</translation>
    </message>
    <message>
        <source>Unable to cancel binding</source>
        <translation>Die Bindung kann nicht aufgehoben werden</translation>
    </message>
    <message>
        <source>Unable to cancel bind by call request</source>
        <translation>Die Anfrage zum Binden per Anruf kann nicht abgebrochen werden</translation>
    </message>
    <message>
        <source>The device you are currently bound to is now active.</source>
        <translation>Das Gerät, an das Sie gebunden sind, ist jetzt aktiv.</translation>
    </message>
    <message>
        <source>The device you are currently bound to is no longer active!<byte value="xd"/>
Please contact your system administrator.</source>
        <translation>Das Gerät, an das Sie gebunden sind, ist nicht mehr aktiv!<byte value="xd"/>
Bitte wenden Sie sich an Ihren Systemadministrator.</translation>
    </message>
</context>
<context>
    <name>CallHandlingCondition</name>
    <message>
        <source>after %1 second(s)</source>
        <translation>nach %1 Sekunde(n)</translation>
    </message>
    <message>
        <source>No Answer Action</source>
        <translation>Aktion bei keiner Antwort</translation>
    </message>
    <message>
        <source>Time out in seconds:</source>
        <translation>Zeitlimit in Sekunden:</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
    <message>
        <source>%1 incoming call(s)</source>
        <translation>%1 eingehende(r) Anruf(e)</translation>
    </message>
    <message>
        <source>Call Waiting Action</source>
        <translation>Aktion bei Anklopfen</translation>
    </message>
    <message>
        <source>Number of calls:</source>
        <translation>Anzahl der Anrufe:</translation>
    </message>
    <message>
        <source>Forward to </source>
        <translation>Weiterleiten an </translation>
    </message>
    <message>
        <source>Forward to Voice mail</source>
        <translation>An Voicemail weiterleiten</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Abweisen</translation>
    </message>
    <message>
        <source>when I am using the phone</source>
        <translation>wenn ich telefoniere</translation>
    </message>
    <message>
        <source>when no answer &amp;After (please, specify) seconds&amp;</source>
        <translation>wenn keine Antwort &amp;nach (bitte angeben) Sekunden&amp;</translation>
    </message>
    <message>
        <source>for any incoming call</source>
        <translation>für jeden eingehenden Anruf</translation>
    </message>
    <message>
        <source>my presence is &amp;Please, specify&amp;</source>
        <translation>mein Status ist &amp;Bitte angeben&amp;</translation>
    </message>
    <message>
        <source>call is from &amp;Please, specify&amp;</source>
        <translation>Anruf ist von &amp;Bitte angeben&amp;</translation>
    </message>
    <message>
        <source>&amp;In Specific date span&amp;</source>
        <translation>&amp;In bestimmtem Datumsbereich&amp;</translation>
    </message>
    <message>
        <source>&amp;Within specific time frame&amp;</source>
        <translation>&amp;In bestimmtem Zeitraum&amp;</translation>
    </message>
    <message>
        <source>on &amp;Specific Days&amp;</source>
        <translation>an &amp;bestimmten Tagen&amp;</translation>
    </message>
    <message>
        <source>holidays</source>
        <translation>Feiertage</translation>
    </message>
    <message>
        <source>my location is &amp;Please, specify&amp;</source>
        <translation>mein Standort ist &amp;Bitte angeben&amp;</translation>
    </message>
    <message>
        <source>&amp;Select specific action&amp;</source>
        <translation>&amp;Aktion auswählen&amp;</translation>
    </message>
</context>
<context>
    <name>CallRule</name>
    <message>
        <source>Rule &quot;%1&quot; has incorrect version!<byte value="xd"/>Would you like to drop this rule?</source>
        <translation>Regel &quot;%1&quot; hat eine falsche Version!<byte value="xd"/>Möchten Sie diese Regel löschen?</translation>
    </message>
    <message>
        <source>Rule &quot;%1&quot; can not be restored from DB (corrupted rule format)!<byte value="xd"/>Would you like to drop this rule?</source>
        <translation>Regel &quot;%1&quot; kann nicht aus der Datenbank wiederhergestellt werden (beschädigtes Regelformat)!<byte value="xd"/>Möchten Sie diese Regel löschen?</translation>
    </message>
    <message>
        <source>Rule &quot;%1&quot; was not saved: one of its values can not be stored in a rule (a double quote, or a blank, comma or double quote in a caller&apos;s number).</source>
        <translation>Regel &quot;%1&quot; wurde nicht gespeichert: einer ihrer Werte kann nicht in einer Regel gespeichert werden (ein Anführungszeichen, oder ein Leerzeichen, Komma oder Anführungszeichen in der Nummer eines Anrufers).</translation>
    </message>
    <message>
        <source>DB error occurred on GetUserCallHandlingRuleList<byte value="xd"/>
%1</source>
        <translation>Datenbankfehler bei GetUserCallHandlingRuleList<byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>DB error occurred on GetUserCallHandlingRuleList</source>
        <translation>Datenbankfehler bei GetUserCallHandlingRuleList</translation>
    </message>
    <message>
        <source>DB error occured on DeleteCallHandlingRule</source>
        <translation>Datenbankfehler bei DeleteCallHandlingRule</translation>
    </message>
    <message>
        <source>DB error occured on AddCallHandlingRule</source>
        <translation>Datenbankfehler bei AddCallHandlingRule</translation>
    </message>
    <message>
        <source>DB error occured on SetCallHandlingRule</source>
        <translation>Datenbankfehler bei SetCallHandlingRule</translation>
    </message>
    <message>
        <source>Rule &quot;%1&quot; was not saved: %2</source>
        <translation>Die Regel &quot;%1&quot; wurde nicht gespeichert: %2</translation>
    </message>
    <message>
        <source>its name takes %1 bytes, and at most %2 can be stored.</source>
        <translation>ihr Name belegt %1 Bytes, gespeichert werden können höchstens %2.</translation>
    </message>
    <message>
        <source>its description takes %1 bytes, and at most %2 can be stored. Please remove some of its values.</source>
        <translation>ihre Beschreibung belegt %1 Bytes, gespeichert werden können höchstens %2. Bitte entfernen Sie einige ihrer Werte.</translation>
    </message>
    <message>
        <source>its forwarding destination takes %1 bytes, and at most %2 can be stored.</source>
        <translation>ihr Weiterleitungsziel belegt %1 Bytes, gespeichert werden können höchstens %2.</translation>
    </message>
</context>
<context>
    <name>CallRuleValues</name>
    <message>
        <source>from </source>
        <translation>von </translation>
    </message>
    <message>
        <source> to </source>
        <translation> bis </translation>
    </message>
</context>
<context>
    <name>ChangePassword</name>
    <message>
        <source>The password should contain at least %1 symbols</source>
        <translation>Das Kennwort muss mindestens %1 Zeichen enthalten</translation>
    </message>
    <message>
        <source>The password you typed contains invalid characters. Only allowed characters are %1</source>
        <translation>Das eingegebene Kennwort enthält ungültige Zeichen. Erlaubt sind nur %1</translation>
    </message>
    <message>
        <source>The passwords you typed do not match. Type the new password in both text boxes.</source>
        <translation>Die eingegebenen Kennwörter stimmen nicht überein. Geben Sie das neue Kennwort in beide Felder ein.</translation>
    </message>
    <message>
        <source>letters and digits</source>
        <translation>Buchstaben und Ziffern</translation>
    </message>
    <message>
        <source>Unable to connect to the QV system</source>
        <translation>Die Verbindung zum QV-System kann nicht hergestellt werden</translation>
    </message>
    <message>
        <source>password has been successfully changed.</source>
        <translation>Das Kennwort wurde erfolgreich geändert.</translation>
    </message>
    <message>
        <source>The current password you entered is not correct. Please try again</source>
        <translation>Das eingegebene aktuelle Kennwort ist nicht richtig. Bitte versuchen Sie es erneut</translation>
    </message>
    <message>
        <source>The password you entered contains invalid characters %1.</source>
        <translation>Das eingegebene Kennwort enthält ungültige Zeichen %1.</translation>
    </message>
    <message>
        <source>Your password is too short. Your password must be at least %1 symbols in length</source>
        <translation>Ihr Kennwort ist zu kurz. Ihr Kennwort muss mindestens %1 Zeichen lang sein</translation>
    </message>
    <message>
        <source>Your password is too long. Your password must be less than %1 symbols in length</source>
        <translation>Ihr Kennwort ist zu lang. Ihr Kennwort muss weniger als %1 Zeichen lang sein</translation>
    </message>
    <message>
        <source>The new password you entered does not differ from your current password. Please choose another password.</source>
        <translation>Das eingegebene neue Kennwort unterscheidet sich nicht von Ihrem aktuellen Kennwort. Bitte wählen Sie ein anderes Kennwort.</translation>
    </message>
    <message>
        <source>The new password you entered matches your extension. Please choose another password.</source>
        <translation>Das eingegebene neue Kennwort stimmt mit Ihrer Nebenstelle überein. Bitte wählen Sie ein anderes Kennwort.</translation>
    </message>
    <message>
        <source>The password you entered contains duplicated digits &quot;%1&quot;.</source>
        <translation>Das eingegebene Kennwort enthält doppelte Ziffern &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Your password contains symbol &quot;%1&quot;. Your password must contain digits only.</source>
        <translation>Ihr Kennwort enthält das Zeichen &quot;%1&quot;. Ihr Kennwort darf nur Ziffern enthalten.</translation>
    </message>
    <message>
        <source>Change password: %1</source>
        <translation>Kennwort ändern: %1</translation>
    </message>
</context>
<context>
    <name>ClientConnect</name>
    <message>
        <source>You are currently logged in using another instance of the QVOR.<byte value="xd"/>
<byte value="xd"/>
Would you like to log out of that instance and log in using this QVOR?</source>
        <translation>Sie sind zurzeit mit einer anderen Instanz des QVOR angemeldet.<byte value="xd"/>
<byte value="xd"/>
Möchten Sie sich von dieser Instanz abmelden und mit diesem QVOR anmelden?</translation>
    </message>
    <message>
        <source>You must change your password. You cannot login until you change it.</source>
        <translation>Sie müssen Ihr Kennwort ändern. Bis dahin können Sie sich nicht anmelden.</translation>
    </message>
    <message>
        <source>Your password has expired. Do you want to change it now?</source>
        <translation>Ihr Kennwort ist abgelaufen. Möchten Sie es jetzt ändern?</translation>
    </message>
</context>
<context>
    <name>ClientPresenceCommon</name>
    <message>
        <source>Logged Out</source>
        <translation>Abgemeldet</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>Verfügbar</translation>
    </message>
    <message>
        <source>Not Available</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>Busy</source>
        <translation>Beschäftigt</translation>
    </message>
    <message>
        <source>At Lunch</source>
        <translation>Beim Mittagessen</translation>
    </message>
    <message>
        <source>In a Meeting</source>
        <translation>In einer Besprechung</translation>
    </message>
    <message>
        <source>Be Right Back</source>
        <translation>Bin gleich zurück</translation>
    </message>
    <message>
        <source>Appear Offline</source>
        <translation>Als offline anzeigen</translation>
    </message>
    <message>
        <source>Wrap Up</source>
        <translation>Nachbearbeitung</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>On the Phone</source>
        <translation>Am Telefon</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Not allowed to view presence</source>
        <translation>Keine Berechtigung, die Präsenz anzuzeigen</translation>
    </message>
</context>
<context>
    <name>ClientState</name>
    <message>
        <source>A chat session is still active. Do you want to close this session and continue exiting the program?</source>
        <translation>Eine Chat-Sitzung ist noch aktiv. Möchten Sie diese Sitzung schließen und das Programm beenden?</translation>
    </message>
    <message>
        <source>%d chat sessions are still active. Do you want to close these sessions and continue to log out?</source>
        <translation>%d Chat-Sitzungen sind noch aktiv. Möchten Sie diese Sitzungen schließen und sich abmelden?</translation>
    </message>
    <message>
        <source>Failed to send user role information. Please try again.</source>
        <translation>Die Angaben zur Benutzerrolle konnten nicht gesendet werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Failed to send location information. Please try again.</source>
        <translation>Die Angaben zum Standort konnten nicht gesendet werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Unknown UI_NS_User notification</source>
        <translation>Unbekannte Benachrichtigung UI_NS_User</translation>
    </message>
    <message>
        <source>Unknown UI_NS_Device notification</source>
        <translation>Unbekannte Benachrichtigung UI_NS_Device</translation>
    </message>
    <message>
        <source>The device bound by your QVOR has been deleted by an Administrator and is no longer available.</source>
        <translation>Das an Ihren QVOR gebundene Gerät wurde von einem Administrator gelöscht und ist nicht mehr verfügbar.</translation>
    </message>
    <message>
        <source>The system is going to shutdown and will not accept new calls.</source>
        <translation>Das System wird heruntergefahren und nimmt keine neuen Anrufe mehr an.</translation>
    </message>
    <message>
        <source>All voicemail or automated attendant ports are in use.</source>
        <translation>Alle Ports der Voicemail und der automatischen Vermittlung sind belegt.</translation>
    </message>
    <message>
        <source>You are not authorized to make this call.</source>
        <translation>Sie sind nicht berechtigt, diesen Anruf zu tätigen.</translation>
    </message>
    <message>
        <source>Your call was rejected by the recipient.</source>
        <translation>Ihr Anruf wurde vom Empfänger abgewiesen.</translation>
    </message>
    <message>
        <source>This user cannot be reached.</source>
        <translation>Dieser Benutzer ist nicht erreichbar.</translation>
    </message>
    <message>
        <source>Third party command rejected<byte value="xd"/>
Reject cause: %s</source>
        <translation>Befehl eines Dritten abgewiesen<byte value="xd"/>
Grund der Abweisung: %s</translation>
    </message>
    <message>
        <source>All system resources are currently in use.Please try your call again later.</source>
        <translation>Alle Systemressourcen sind zurzeit belegt. Bitte versuchen Sie Ihren Anruf später erneut.</translation>
    </message>
    <message>
        <source>All calls must be answered or on hold before you can initiate another call.</source>
        <translation>Alle Anrufe müssen angenommen oder gehalten sein, bevor Sie einen weiteren Anruf beginnen können.</translation>
    </message>
    <message>
        <source>This call cannot be completed. Please contact your System Administrator.</source>
        <translation>Dieser Anruf kann nicht ausgeführt werden. Bitte wenden Sie sich an Ihren Systemadministrator.</translation>
    </message>
    <message>
        <source>Recipient not found: %s</source>
        <translation>Empfänger nicht gefunden: %s</translation>
    </message>
    <message>
        <source>You cannot place a call to yourself</source>
        <translation>Sie können sich nicht selbst anrufen</translation>
    </message>
    <message>
        <source>Command rejected</source>
        <translation>Befehl abgewiesen</translation>
    </message>
    <message>
        <source>This command cannot be completed. Please contact your System Administrator.</source>
        <translation>Dieser Befehl kann nicht ausgeführt werden. Bitte wenden Sie sich an Ihren Systemadministrator.</translation>
    </message>
    <message>
        <source>Third party command rejected<byte value="xd"/>
Reject type: %s</source>
        <translation>Befehl eines Dritten abgewiesen<byte value="xd"/>
Art der Abweisung: %s</translation>
    </message>
    <message>
        <source>Unknown client notification %s</source>
        <translation>Unbekannte Client-Benachrichtigung %s</translation>
    </message>
</context>
<context>
    <name>INeighbourCalls</name>
    <message>
        <source>Bind to...</source>
        <translation>Binden an...</translation>
    </message>
    <message>
        <source>Unknown service</source>
        <translation>Unbekannter Dienst</translation>
    </message>
</context>
<context>
    <name>LogCall</name>
    <message>
        <source>Type</source>
        <translation>Art</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Richtung</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Datum</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Dienst</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Adresse</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Nummer</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Dauer</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notizen</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Ausgehend</translation>
    </message>
    <message>
        <source>Incoming</source>
        <translation>Eingehend</translation>
    </message>
</context>
<context>
    <name>LoginProcedure</name>
    <message>
        <source>You are already logged into the QV system from another instance of the QVOR running on this computer</source>
        <translation>Sie sind bereits von einer anderen Instanz des QVOR auf diesem Computer am QV-System angemeldet</translation>
    </message>
    <message>
        <source>Login attempt failed. Please try again.</source>
        <translation>Der Anmeldeversuch ist fehlgeschlagen. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Invalid login name. Please correct it and try again.</source>
        <translation>Ungültiger Anmeldename. Bitte korrigieren Sie ihn und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Invalid password. Please correct it and try again.</source>
        <translation>Ungültiges Kennwort. Bitte korrigieren Sie es und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>An administrator has blocked your ability to use the QVOR. Please contact your administrator.</source>
        <translation>Ein Administrator hat Ihnen die Nutzung des QVOR gesperrt. Bitte wenden Sie sich an Ihren Administrator.</translation>
    </message>
    <message>
        <source>You are not allowed to login into a non-home QV node</source>
        <translation>Sie dürfen sich nicht an einem fremden QV-Knoten anmelden</translation>
    </message>
    <message>
        <source>The QV system did not answer the login request. Please check network connectivity and try again.</source>
        <translation>Das QV-System hat auf die Anmeldung nicht geantwortet. Bitte prüfen Sie die Netzwerkverbindung und versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>MessageDialogs</name>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;Alle</translation>
    </message>
</context>
<context>
    <name>PresenceAlerts</name>
    <message>
        <source>%s is now %s<byte value="xd"/>
%s</source>
        <translation>%s ist jetzt %s<byte value="xd"/>
%s</translation>
    </message>
</context>
<context>
    <name>QVEntityPresenceAlert</name>
    <message>
        <source>Call</source>
        <translation>Anrufen</translation>
    </message>
    <message>
        <source>Send IM</source>
        <translation>Sofortnachricht senden</translation>
    </message>
</context>
<context>
    <name>TCaptureVMInterface</name>
    <message>
        <source>To...</source>
        <translation>An...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Aufnehmen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Urgent</source>
        <translation>Dringend</translation>
    </message>
    <message>
        <source>Private</source>
        <translation>Privat</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Send to...</source>
        <translation>Senden an...</translation>
    </message>
    <message>
        <source>Reply to...</source>
        <translation>Antworten an...</translation>
    </message>
    <message>
        <source>Forward to...</source>
        <translation>Weiterleiten an...</translation>
    </message>
    <message>
        <source>Unable to open sound capture device (%s). It might be opened by another application.</source>
        <translation>Das Aufnahmegerät (%s) kann nicht geöffnet werden. Möglicherweise wird es von einer anderen Anwendung verwendet.</translation>
    </message>
    <message>
        <source>No sound capture device was found. Connect a microphone to record.</source>
        <translation>Es wurde kein Aufnahmegerät gefunden. Schließen Sie ein Mikrofon an, um aufzunehmen.</translation>
    </message>
    <message>
        <source>Unable to play recorded voice mail: %s</source>
        <translation>Die aufgenommene Sprachnachricht kann nicht abgespielt werden: %s</translation>
    </message>
</context>
<context>
    <name>TListViewHelper</name>
    <message>
        <source>Unknown</source>
        <translation>Unbekannt</translation>
    </message>
</context>
<context>
    <name>TPresenceAlertView</name>
    <message>
        <source> Notify me when buddy is </source>
        <translation> Benachrichtigen, wenn der Kontakt ist </translation>
    </message>
    <message>
        <source> Notify me by </source>
        <translation> Benachrichtigen durch </translation>
    </message>
    <message>
        <source>Showing the Presence Alert &amp;window</source>
        <translation>Anzeigen des Anwesenheits-&amp;Hinweisfensters</translation>
    </message>
    <message>
        <source>&amp;Playing sound</source>
        <translation>Abspielen eines &amp;Klangs</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Durchsuchen</translation>
    </message>
    <message>
        <source>&amp;Save this alert</source>
        <translation>Diesen Hinweis &amp;speichern</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Vorschau</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source> Notify me when %1 is </source>
        <translation> Benachrichtigen, wenn %1 folgenden Status hat </translation>
    </message>
    <message>
        <source>Browse for sound</source>
        <translation>Klang suchen</translation>
    </message>
    <message>
        <source>Sounds (*.wav);;All files (*.*)</source>
        <translation>Klänge (*.wav);;Alle Dateien (*.*)</translation>
    </message>
    <message>
        <source>Please specify at least one presence.</source>
        <translation>Bitte geben Sie mindestens einen Anwesenheitsstatus an.</translation>
    </message>
    <message>
        <source>Please define how to notify you: with alert window and/or with a sound.</source>
        <translation>Bitte legen Sie fest, wie Sie benachrichtigt werden möchten: mit Hinweisfenster und/oder mit einem Klang.</translation>
    </message>
</context>
<context>
    <name>ProfileFile</name>
    <message>
        <source>Unable to write to %s</source>
        <translation>In %s kann nicht geschrieben werden</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Call handling rules %s</source>
        <translation>Anrufregeln %s</translation>
    </message>
    <message>
        <source>active</source>
        <translation>aktiv</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>inaktiv</translation>
    </message>
    <message>
        <source>Bind to...</source>
        <translation>Binden an...</translation>
    </message>
</context>
<context>
    <name>QVUserGlobals</name>
    <message>
        <source>Problems encountered during %1 window creation:<byte value="xd"/>
%2<byte value="xd"/>
Please restart QVOR User</source>
        <translation>Beim Erstellen des Fensters %1 sind Probleme aufgetreten:<byte value="xd"/>
%2<byte value="xd"/>
Bitte starten Sie QVOR User neu</translation>
    </message>
</context>
<context>
    <name>QVUserResourcesLocal</name>
    <message>
        <source>.</source>
        <translation>.</translation>
    </message>
    <message>
        <source>day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>Stunde</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>Stunden</translation>
    </message>
    <message>
        <source>minute</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>second</source>
        <translation>Sekunde</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>R</source>
        <translation>R</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>D</source>
        <translation>D</translation>
    </message>
    <message>
        <source>H</source>
        <translation>H</translation>
    </message>
    <message>
        <source>T</source>
        <translation>T</translation>
    </message>
    <message>
        <source>P</source>
        <translation>P</translation>
    </message>
    <message>
        <source>V</source>
        <translation>V</translation>
    </message>
    <message>
        <source>N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>No,&quot;1 %1&quot;,&quot;3 %2&quot;,&quot;5 %2&quot;,&quot;10 %2&quot;,&quot;15 %2&quot;,&quot;30 %2&quot;,&quot;1 %3&quot;,&quot;5 %4&quot;,&quot;10 %4&quot;</source>
        <translation>Nein,&quot;1 %1&quot;,&quot;3 %2&quot;,&quot;5 %2&quot;,&quot;10 %2&quot;,&quot;15 %2&quot;,&quot;30 %2&quot;,&quot;1 %3&quot;,&quot;5 %4&quot;,&quot;10 %4&quot;</translation>
    </message>
    <message>
        <source>QVOR default</source>
        <translation>QVOR-Standard</translation>
    </message>
    <message>
        <source>Windows</source>
        <translation>Windows</translation>
    </message>
</context>
<context>
    <name>RulesStream</name>
    <message>
        <source>Could not find section </source>
        <translation>Abschnitt nicht gefunden: </translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid boolean value</source>
        <translation>&apos;%1&apos; ist kein gültiger Wahrheitswert</translation>
    </message>
    <message>
        <source>&apos;&quot;&apos; was expected</source>
        <translation>&apos;&quot;&apos; wurde erwartet</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; ist keine gültige ganze Zahl</translation>
    </message>
    <message>
        <source>&quot;(&quot; expected</source>
        <translation>&quot;(&quot; erwartet</translation>
    </message>
    <message>
        <source>&quot;)&quot; expected</source>
        <translation>&quot;)&quot; erwartet</translation>
    </message>
    <message>
        <source>Unknown condition/trigger</source>
        <translation>Unbekannte Bedingung/unbekannter Auslöser</translation>
    </message>
    <message>
        <source>Section name was expected but not found</source>
        <translation>Abschnittsname erwartet, aber nicht gefunden</translation>
    </message>
    <message>
        <source>Error occured while reading a rule from DB!<byte value="xd"/>
%1</source>
        <translation>Fehler beim Lesen einer Regel aus der Datenbank!<byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>Services</name>
    <message>
        <source>Unknown service</source>
        <translation>Unbekannter Dienst</translation>
    </message>
</context>
<context>
    <name>Sessions</name>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Answer</source>
        <translation>Annehmen</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Abweisen</translation>
    </message>
</context>
<context>
    <name>Sessions_Base</name>
    <message>
        <source>Encryption turned off by far end</source>
        <translation>Verschlüsselung von der Gegenseite ausgeschaltet</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Frei</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Dialing</source>
        <translation>Wählt</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Verbunden</translation>
    </message>
    <message>
        <source>Ringing</source>
        <translation>Klingelt</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Getrennt</translation>
    </message>
    <message>
        <source>On Hold</source>
        <translation>Gehalten</translation>
    </message>
</context>
<context>
    <name>Sessions_Chat</name>
    <message>
        <source>Incoming chat invitation from %1</source>
        <translation>Chat-Einladung von %1</translation>
    </message>
    <message>
        <source>Unable to establish a connection</source>
        <translation>Verbindung kann nicht hergestellt werden</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Verbindet...</translation>
    </message>
    <message>
        <source>Chat invitation</source>
        <translation>Chat-Einladung</translation>
    </message>
    <message>
        <source>%1 [%2]</source>
        <translation>%1 [%2]</translation>
    </message>
    <message>
        <source>Unable to reach user %1</source>
        <translation>Benutzer %1 ist nicht erreichbar</translation>
    </message>
    <message>
        <source>Unable to close session</source>
        <translation>Sitzung kann nicht beendet werden</translation>
    </message>
</context>
<context>
    <name>Sessions_Voice</name>
    <message>
        <source>Cannot place a call. The device is busy</source>
        <translation>Anruf nicht möglich. Das Gerät ist besetzt</translation>
    </message>
    <message>
        <source>Answer the incoming call to initiate the outgoing %1</source>
        <translation>Nehmen Sie den ankommenden Anruf an, um den abgehenden %1 zu beginnen</translation>
    </message>
    <message>
        <source>Incoming call from %1</source>
        <translation>Anruf von %1</translation>
    </message>
    <message>
        <source>Lift the handset to answer.</source>
        <translation>Heben Sie den Hörer ab, um den Anruf anzunehmen.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1 voicemail</source>
        <translation>%1 Voicemail</translation>
    </message>
    <message>
        <source>%1 (to voicemail)</source>
        <translation>%1 (an Voicemail)</translation>
    </message>
</context>
<context>
    <name>SoftPhone</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>QVOR Softphone configuration broken</source>
        <translation>Die Konfiguration des QVOR Softphones ist fehlerhaft</translation>
    </message>
    <message>
        <source>QVOR Softphone SIP registration failed</source>
        <translation>Die SIP-Registrierung des QVOR Softphones ist fehlgeschlagen</translation>
    </message>
    <message>
        <source>QVOR Softphone network failure</source>
        <translation>Netzwerkfehler des QVOR Softphones</translation>
    </message>
    <message>
        <source>QVOR Softphone cannot communicate with audio device driver.<byte value="xd"/>
<byte value="xd"/>
Please reboot your PC.<byte value="xd"/>
If the problem persists contact your Administrator.</source>
        <translation>Das QVOR Softphone kann nicht mit dem Audiogerätetreiber kommunizieren.<byte value="xd"/>
<byte value="xd"/>
Bitte starten Sie Ihren PC neu.<byte value="xd"/>
Wenn das Problem weiterhin besteht, wenden Sie sich an Ihren Administrator.</translation>
    </message>
    <message>
        <source>QVOR Softphone internal error.</source>
        <translation>Interner Fehler des QVOR Softphones.</translation>
    </message>
    <message>
        <source>You can only have one QVOR instance bound to the Internal Softphone</source>
        <translation>Nur eine QVOR-Instanz kann an das interne Softphone gebunden sein</translation>
    </message>
    <message>
        <source>Invalid address: %s</source>
        <translation>Ungültige Adresse: %s</translation>
    </message>
    <message>
        <source>This destination does not support encryption</source>
        <translation>Dieses Ziel unterstützt keine Verschlüsselung</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>About %1</source>
        <translation>Info über %1</translation>
    </message>
    <message>
        <source>Kovrin</source>
        <translation>Kovrin</translation>
    </message>
    <message>
        <source>Client User Interface</source>
        <translation>Client-Benutzeroberfläche</translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>TBindWizardForm</name>
    <message>
        <source>Bind A Phone</source>
        <translation>Telefon binden</translation>
    </message>
    <message>
        <source>Bind &amp;device by ID</source>
        <translation>&amp;Gerät über seine ID binden</translation>
    </message>
    <message>
        <source>Bind registered &amp;contact</source>
        <translation>Registrierten &amp;Kontakt binden</translation>
    </message>
    <message>
        <source>Bind by a call &amp;from the device</source>
        <translation>Durch einen Anruf &amp;vom Gerät binden</translation>
    </message>
    <message>
        <source>Bind to internal &amp;Softphone</source>
        <translation>An internes &amp;Softphone binden</translation>
    </message>
    <message>
        <source>Bind &amp;recent</source>
        <translation>&amp;Zuletzt gebunden</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>Geräte-ID</translation>
    </message>
    <message>
        <source>Contact List</source>
        <translation>Kontaktliste</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&lt;  &amp;Back</source>
        <translation>&lt;  &amp;Zurück</translation>
    </message>
    <message>
        <source>&amp;Next  &gt;</source>
        <translation>&amp;Weiter  &gt;</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Fertig stellen</translation>
    </message>
    <message>
        <source>Currently bound to %s</source>
        <translation>Zurzeit gebunden an %s</translation>
    </message>
    <message>
        <source>To initiate a call, you must first bind your QVOR to a device</source>
        <translation>Um einen Anruf zu beginnen, müssen Sie Ihren QVOR zuerst an ein Gerät binden</translation>
    </message>
    <message>
        <source>The contact list is empty</source>
        <translation>Die Kontaktliste ist leer</translation>
    </message>
    <message>
        <source>Unable to retrieve contact list. Please try again.</source>
        <translation>Die Kontaktliste konnte nicht abgerufen werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>%s has not been bound</source>
        <translation>%s wurde nicht gebunden</translation>
    </message>
    <message>
        <source>Softphone</source>
        <translation>Softphone</translation>
    </message>
    <message>
        <source>%s has been successfully bound</source>
        <translation>%s wurde erfolgreich gebunden</translation>
    </message>
    <message>
        <source>Trying to get new binding address. Please wait...</source>
        <translation>Neue Bindungsadresse wird angefordert. Bitte warten...</translation>
    </message>
    <message>
        <source>Failed to get new binding address</source>
        <translation>Es konnte keine neue Bindungsadresse angefordert werden</translation>
    </message>
    <message>
        <source>Please, call number %s within %s</source>
        <translation>Bitte rufen Sie die Nummer %s innerhalb von %s an</translation>
    </message>
    <message>
        <source>Timeout expired</source>
        <translation>Zeit abgelaufen</translation>
    </message>
    <message>
        <source>Bind request failed</source>
        <translation>Bindungsanfrage fehlgeschlagen</translation>
    </message>
</context>
<context>
    <name>TCallNotesEditForm</name>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Connection with server was lost.</source>
        <translation>Die Verbindung zum Server wurde unterbrochen.</translation>
    </message>
    <message>
        <source>Enter new notes here</source>
        <translation>Neue Notizen hier eingeben</translation>
    </message>
    <message>
        <source>No previously saved notes</source>
        <translation>Keine gespeicherten Notizen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Your note will not be saved.<byte value="xd"/>
<byte value="xd"/>
Close this window and try adding notes later.</source>
        <translation>Ihre Notiz wird nicht gespeichert.<byte value="xd"/>
<byte value="xd"/>
Schließen Sie dieses Fenster und fügen Sie die Notizen später hinzu.</translation>
    </message>
    <message>
        <source>Your notes can not be saved now.<byte value="xd"/>
<byte value="xd"/>
Please, try to save them later.</source>
        <translation>Ihre Notizen können jetzt nicht gespeichert werden.<byte value="xd"/>
<byte value="xd"/>
Bitte versuchen Sie es später noch einmal.</translation>
    </message>
</context>
<context>
    <name>TChangePasswordDlg</name>
    <message>
        <source>Change password</source>
        <translation>Kennwort ändern</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Aktuelles Kennwort</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Neues Kennwort</translation>
    </message>
    <message>
        <source>Confirm new password</source>
        <translation>Neues Kennwort bestätigen</translation>
    </message>
</context>
<context>
    <name>TEmergencyCallsView</name>
    <message>
        <source>Emergency Calls</source>
        <translation>Notrufe</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>Time of Call:</source>
        <translation>Uhrzeit des Anrufs:</translation>
    </message>
    <message>
        <source>Date of Call:</source>
        <translation>Datum des Anrufs:</translation>
    </message>
    <message>
        <source>User DID Number:</source>
        <translation>Durchwahl des Benutzers:</translation>
    </message>
    <message>
        <source>User Extension:</source>
        <translation>Nebenstelle des Benutzers:</translation>
    </message>
    <message>
        <source>Device ID:</source>
        <translation>Geräte-ID:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Standort:</translation>
    </message>
    <message>
        <source>An emergency call has been placed by %s</source>
        <translation>Ein Notruf wurde abgesetzt von %s</translation>
    </message>
    <message>
        <source>Call Failed:</source>
        <translation>Anruf fehlgeschlagen:</translation>
    </message>
</context>
<context>
    <name>TLogViewCallForm</name>
    <message>
        <source>#</source>
        <translation>#</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Zum A&amp;dressbuch hinzufügen</translation>
    </message>
    <message>
        <source>Ca&amp;ll</source>
        <translation>An&amp;rufen</translation>
    </message>
    <message>
        <source>Call &amp;Back</source>
        <translation>&amp;Zurückrufen</translation>
    </message>
    <message>
        <source>Call &amp;To</source>
        <translation>Anrufen &amp;bei</translation>
    </message>
    <message>
        <source>Call To</source>
        <translation>Anrufen bei</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Anrufliste</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles markieren</translation>
    </message>
    <message>
        <source>Call to %s</source>
        <translation>%s anrufen</translation>
    </message>
</context>
<context>
    <name>TLoginDlg</name>
    <message>
        <source>QVOR User Login</source>
        <translation>QVOR User Anmeldung</translation>
    </message>
    <message>
        <source>&amp;Login:</source>
        <translation>&amp;Anmeldename:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Kennwort:</translation>
    </message>
    <message>
        <source>&amp;Remember Password</source>
        <translation>Kennwort &amp;merken</translation>
    </message>
    <message>
        <source>&amp;URL:</source>
        <translation>&amp;URL:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>The password itself cannot be remembered: no secret service is running.</source>
        <translation>Das Kennwort selbst kann nicht gespeichert werden: Es läuft kein Secret Service.</translation>
    </message>
    <message>
        <source>Please specify the login name</source>
        <translation>Bitte geben Sie den Anmeldenamen an</translation>
    </message>
    <message>
        <source>Please specify the URL</source>
        <translation>Bitte geben Sie die URL an</translation>
    </message>
    <message>
        <source>Unable to establish communication with the QV system.<byte value="xd"/>
<byte value="xd"/>
Please check network connectivity and ensure that the QV system is powered on.</source>
        <translation>Die Kommunikation mit dem QV-System kann nicht aufgebaut werden.<byte value="xd"/>
<byte value="xd"/>
Bitte prüfen Sie die Netzwerkverbindung und stellen Sie sicher, dass das QV-System eingeschaltet ist.</translation>
    </message>
    <message>
        <source>Sorry, you exceeded number of attempts to login</source>
        <translation>Sie haben die zulässige Anzahl von Anmeldeversuchen überschritten</translation>
    </message>
    <message>
        <source>Connecting to %1... %2 s</source>
        <translation>Verbindung mit %1 wird hergestellt... %2 s</translation>
    </message>
</context>
<context>
    <name>TMediaPlayer</name>
    <message>
        <source>Play</source>
        <translation>Wiedergabe</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>&quot;%1&quot; kann nicht geöffnet werden: %2</translation>
    </message>
    <message>
        <source>No sound is open</source>
        <translation>Es ist kein Klang geöffnet</translation>
    </message>
    <message>
        <source>The sound device cannot play (error %1)</source>
        <translation>Das Audiogerät kann nicht wiedergeben (Fehler %1)</translation>
    </message>
</context>
<context>
    <name>TResourceProvider</name>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Unable to establish connection to QV system</source>
        <translation>Die Verbindung zum QV-System kann nicht hergestellt werden</translation>
    </message>
    <message>
        <source>The version of the QVOR you are running is incompatible with the firmware currently installed on the QV system.<byte value="xd"/>
<byte value="xd"/>
Do you want to update your QVOR now?</source>
        <translation>Die Version des QVOR, die Sie verwenden, ist mit der Firmware, die zurzeit auf dem QV-System installiert ist, nicht kompatibel.<byte value="xd"/>
<byte value="xd"/>
Möchten Sie Ihren QVOR jetzt aktualisieren?</translation>
    </message>
    <message>
        <source>The version of the QVOR you are running is incompatible with the firmware currently installed on the QV system.<byte value="xd"/>
<byte value="xd"/>
Please close all open QVOR instances and the update process will start automatically.</source>
        <translation>Die Version des QVOR, die Sie verwenden, ist mit der Firmware, die zurzeit auf dem QV-System installiert ist, nicht kompatibel.<byte value="xd"/>
<byte value="xd"/>
Bitte schließen Sie alle geöffneten QVOR-Instanzen, dann beginnt die Aktualisierung automatisch.</translation>
    </message>
    <message>
        <source>Unable to download update from QV system</source>
        <translation>Die Aktualisierung kann nicht vom QV-System heruntergeladen werden</translation>
    </message>
    <message>
        <source>Unable to create update application image file</source>
        <translation>Die Abbilddatei des Aktualisierungsprogramms kann nicht erstellt werden</translation>
    </message>
    <message>
        <source>Unable to start update application</source>
        <translation>Das Aktualisierungsprogramm kann nicht gestartet werden</translation>
    </message>
    <message>
        <source>Unexpected error encountered during update</source>
        <translation>Bei der Aktualisierung ist ein unerwarteter Fehler aufgetreten</translation>
    </message>
</context>
<context>
    <name>TSessionAppearance</name>
    <message>
        <source>Answer</source>
        <translation>Annehmen</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Halten</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Abweisen</translation>
    </message>
    <message>
        <source>Retrieve</source>
        <translation>Zurückholen</translation>
    </message>
    <message>
        <source>Send to voice mail</source>
        <translation>An Voicemail senden</translation>
    </message>
    <message>
        <source>To %s</source>
        <translation>An %s</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Weiterleiten</translation>
    </message>
    <message>
        <source>Transfer %s</source>
        <translation>Weiterleiten %s</translation>
    </message>
</context>
<context>
    <name>TSessionsFrame</name>
    <message>
        <source>Get callback record</source>
        <translation>Rückrufeintrag holen</translation>
    </message>
    <message>
        <source>Unable to perform command</source>
        <translation>Befehl kann nicht ausgeführt werden</translation>
    </message>
</context>
<context>
    <name>TUserMainForm</name>
    <message>
        <source>The connection with QV is back and you are logged in again. Your presence is %1.</source>
        <translation>Die Verbindung mit QV besteht wieder und Sie sind wieder angemeldet. Ihr Anwesenheitsstatus ist %1.</translation>
    </message>
    <message>
        <source>The connection with QV is back and you are logged in again. Your presence was %1 before the connection was lost and is now %2.</source>
        <translation>Die Verbindung mit QV besteht wieder und Sie sind wieder angemeldet. Ihr Anwesenheitsstatus war vor dem Verbindungsverlust %1 und ist jetzt %2.</translation>
    </message>
    <message>
        <source>QVOR User</source>
        <translation>QVOR User</translation>
    </message>
    <message>
        <source>You have been logged out</source>
        <translation>Sie wurden abgemeldet</translation>
    </message>
    <message>
        <source>You have been automatically logged out as a result of logging in from a different location</source>
        <translation>Sie wurden automatisch abgemeldet, weil Sie sich an einem anderen Ort angemeldet haben</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <source>You were logged out</source>
        <translation>Sie wurden abgemeldet</translation>
    </message>
    <message>
        <source>Your account has been disabled by an Administrator.</source>
        <translation>Ihr Konto wurde von einem Administrator deaktiviert.</translation>
    </message>
    <message>
        <source> Please close all open Client UI windows and contact your System Administrator</source>
        <translation> Bitte schließen Sie alle geöffneten Fenster der Client-Oberfläche und wenden Sie sich an Ihren Systemadministrator</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>Been&amp;den</translation>
    </message>
    <message>
        <source>Exit|Exit application</source>
        <translation>Beenden|Programm beenden</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Info...</translation>
    </message>
    <message>
        <source>About|Displays program information, version number and copyright</source>
        <translation>Info|Zeigt Programminformationen, Versionsnummer und Copyright an</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Verbinden</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>&amp;Reject</source>
        <translation>Ab&amp;weisen</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Abweisen</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Trennen</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Send to &amp;Voice Mail</source>
        <translation>An &amp;Voicemail senden</translation>
    </message>
    <message>
        <source>Send to voice mail</source>
        <translation>An Voicemail senden</translation>
    </message>
    <message>
        <source>&amp;Retrieve Call</source>
        <translation>Anruf &amp;zurückholen</translation>
    </message>
    <message>
        <source>&amp;Encryption</source>
        <translation>V&amp;erschlüsselung</translation>
    </message>
    <message>
        <source>&amp;Hold</source>
        <translation>&amp;Halten</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Halten</translation>
    </message>
    <message>
        <source>R&amp;etrieve</source>
        <translation>Zu&amp;rückholen</translation>
    </message>
    <message>
        <source>Retrieve</source>
        <translation>Zurückholen</translation>
    </message>
    <message>
        <source>Park</source>
        <translation>Parken</translation>
    </message>
    <message>
        <source>Parking</source>
        <translation>Parken</translation>
    </message>
    <message>
        <source>&amp;Open Chat</source>
        <translation>Chat ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Open chat</source>
        <translation>Chat öffnen</translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation>Ver&amp;mitteln</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Vermitteln</translation>
    </message>
    <message>
        <source>Send to &amp;User Voice Mail</source>
        <translation>An Voicemail des &amp;Benutzers senden</translation>
    </message>
    <message>
        <source>Take &amp;Notes</source>
        <translation>&amp;Notizen machen</translation>
    </message>
    <message>
        <source>Take notes</source>
        <translation>Notizen machen</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Zum A&amp;dressbuch hinzufügen</translation>
    </message>
    <message>
        <source>Add to address book</source>
        <translation>Zum Adressbuch hinzufügen</translation>
    </message>
    <message>
        <source>Con&amp;ference</source>
        <translation>&amp;Konferenz</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Konferenz</translation>
    </message>
    <message>
        <source>&amp;Video Call</source>
        <translation>&amp;Videoanruf</translation>
    </message>
    <message>
        <source>Video Call</source>
        <translation>Videoanruf</translation>
    </message>
    <message>
        <source>Voice &amp;Call</source>
        <translation>Sprach&amp;anruf</translation>
    </message>
    <message>
        <source>Voice Call</source>
        <translation>Sprachanruf</translation>
    </message>
    <message>
        <source>Instant &amp;Message</source>
        <translation>Sofort&amp;nachricht</translation>
    </message>
    <message>
        <source>Instant Message</source>
        <translation>Sofortnachricht</translation>
    </message>
    <message>
        <source>C&amp;hat</source>
        <translation>C&amp;hat</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>&amp;Voice Mail</source>
        <translation>&amp;Voicemail</translation>
    </message>
    <message>
        <source>Voice Mail</source>
        <translation>Voicemail</translation>
    </message>
    <message>
        <source>&amp;Address Book</source>
        <translation>&amp;Adressbuch</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>&amp;Parking List</source>
        <translation>&amp;Parkliste</translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation>Pro&amp;tokoll</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Protokoll</translation>
    </message>
    <message>
        <source>&amp;Devices</source>
        <translation>&amp;Geräte</translation>
    </message>
    <message>
        <source>&amp;Bind to...</source>
        <translation>&amp;Binden an...</translation>
    </message>
    <message>
        <source>C&amp;ancel Bind</source>
        <translation>Bindung a&amp;ufheben</translation>
    </message>
    <message>
        <source>Change &amp;Role...</source>
        <translation>&amp;Rolle ändern...</translation>
    </message>
    <message>
        <source>&amp;New Instance</source>
        <translation>&amp;Neue Instanz</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Einstellungen...</translation>
    </message>
    <message>
        <source>&amp;Change Password...</source>
        <translation>&amp;Kennwort ändern...</translation>
    </message>
    <message>
        <source>Language...</source>
        <translation>Sprache...</translation>
    </message>
    <message>
        <source>Help &amp;Topics</source>
        <translation>Hilfe&amp;themen</translation>
    </message>
    <message>
        <source>User&apos;s &amp;Manual</source>
        <translation>&amp;Benutzerhandbuch</translation>
    </message>
    <message>
        <source>Kovrin &amp;Web Site</source>
        <translation>&amp;Website von Kovrin</translation>
    </message>
    <message>
        <source>&amp;Hook</source>
        <translation>&amp;Gabel</translation>
    </message>
    <message>
        <source>&amp;DND</source>
        <translation>&amp;Nicht stören</translation>
    </message>
    <message>
        <source>&amp;Conference</source>
        <translation>&amp;Konferenz</translation>
    </message>
    <message>
        <source>&amp;Mute</source>
        <translation>&amp;Stumm</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Actions</source>
        <translation>&amp;Aktionen</translation>
    </message>
    <message>
        <source>P&amp;resence</source>
        <translation>P&amp;räsenz</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>A&amp;nsicht</translation>
    </message>
    <message>
        <source>&amp;Call</source>
        <translation>An&amp;ruf</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>What&apos;s this?</source>
        <translation>Direkthilfe</translation>
    </message>
    <message>
        <source>&amp;Answer</source>
        <translation>&amp;Annehmen</translation>
    </message>
    <message>
        <source>Transfer to</source>
        <translation>Vermitteln an</translation>
    </message>
    <message>
        <source>Bind Recent</source>
        <translation>Zuletzt gebunden</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Verbindung unterbrochen</translation>
    </message>
    <message>
        <source>Trying to restore connection...</source>
        <translation>Verbindung wird wiederhergestellt...</translation>
    </message>
    <message>
        <source>Cannot download Acrobat Reader installation package</source>
        <translation>Das Installationspaket des Acrobat Reader kann nicht heruntergeladen werden</translation>
    </message>
    <message>
        <source>Cannot run Acrobat Reader installation package</source>
        <translation>Das Installationspaket des Acrobat Reader kann nicht ausgeführt werden</translation>
    </message>
    <message>
        <source>QVOR connection with QV has been restored.<byte value="xd"/>
<byte value="xd"/>
Please login.</source>
        <translation>Die Verbindung des QVOR mit dem QV wurde wiederhergestellt.<byte value="xd"/>
<byte value="xd"/>
Bitte melden Sie sich an.</translation>
    </message>
    <message>
        <source>A chat session is still active. Do you want to close this session and continue exiting the program?</source>
        <translation>Eine Chat-Sitzung ist noch aktiv. Möchten Sie diese Sitzung schließen und das Programm beenden?</translation>
    </message>
    <message>
        <source>%d chat sessions are still active. Do you want to close these sessions and continue exiting the program?</source>
        <translation>%d Chat-Sitzungen sind noch aktiv. Möchten Sie diese Sitzungen schließen und das Programm beenden?</translation>
    </message>
    <message>
        <source>Notes for the call</source>
        <translation>Notizen zum Anruf</translation>
    </message>
    <message>
        <source>Cannot start QVOR User: %1</source>
        <translation>QVOR User kann nicht gestartet werden: %1</translation>
    </message>
    <message>
        <source>Global</source>
        <translation>Global</translation>
    </message>
</context>
<context>
    <name>TUserModeOnLogonForm</name>
    <message>
        <source>%s role and location</source>
        <translation>%s: Rolle und Standort</translation>
    </message>
    <message>
        <source>%s role</source>
        <translation>%s: Rolle</translation>
    </message>
    <message>
        <source>%s location</source>
        <translation>%s: Standort</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Standort</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>Nicht verfügbar</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TVMMessageComposer</name>
    <message>
        <source>Send voice message</source>
        <translation>Sprachnachricht senden</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Antworten</translation>
    </message>
    <message>
        <source>Introductory remark recording</source>
        <translation>Aufnahme der Einleitung</translation>
    </message>
    <message>
        <source>Show &amp;Details</source>
        <translation>&amp;Details anzeigen</translation>
    </message>
    <message>
        <source>Failed to access source message. Please close the record window and try again.</source>
        <translation>Auf die Ausgangsnachricht kann nicht zugegriffen werden. Bitte schließen Sie das Aufnahmefenster und versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>Voice mail system is not available. Please check your connection to QV system.</source>
        <translation>Das Voicemail-System ist nicht verfügbar. Bitte prüfen Sie Ihre Verbindung zum QV-System.</translation>
    </message>
    <message>
        <source>Nothing to send. No voice data has been recorded.</source>
        <translation>Nichts zu senden. Es wurden keine Sprachdaten aufgenommen.</translation>
    </message>
    <message>
        <source>Failed to forward voice message to %s<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Die Sprachnachricht konnte nicht an %s weitergeleitet werden<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to send voice message to %s<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Die Sprachnachricht konnte nicht an %s gesendet werden<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to forward %d voice messages</source>
        <translation>%d Sprachnachrichten konnten nicht weitergeleitet werden</translation>
    </message>
    <message>
        <source>Failed to send %d voice messages</source>
        <translation>%d Sprachnachrichten konnten nicht gesendet werden</translation>
    </message>
    <message>
        <source>Voice messages to %s have been forwarded successfully</source>
        <translation>Die Sprachnachrichten an %s wurden erfolgreich weitergeleitet</translation>
    </message>
    <message>
        <source>Voice message to %s has been forwarded successfully</source>
        <translation>Die Sprachnachricht an %s wurde erfolgreich weitergeleitet</translation>
    </message>
</context>
<context>
    <name>TVM_BoxViewForm</name>
    <message>
        <source>Your QVOR is attempting to access local voice mail storage that is in use by another QVOR. You can close the other QVOR instance or select a new voice mail storage location from File | Preferences | Voice Mail</source>
        <translation>Ihr QVOR versucht, auf einen lokalen Voicemail-Speicher zuzugreifen, den ein anderes QVOR verwendet. Sie können die andere QVOR-Instanz schließen oder unter Datei | Einstellungen | Voicemail einen neuen Speicherort für Voicemail wählen</translation>
    </message>
    <message>
        <source>The system cannot find the file specified.</source>
        <translation>Das System kann die angegebene Datei nicht finden.</translation>
    </message>
    <message>
        <source>Access is denied.</source>
        <translation>Zugriff verweigert.</translation>
    </message>
    <message>
        <source>There is not enough space on the disk.</source>
        <translation>Auf dem Datenträger ist nicht genügend Speicherplatz vorhanden.</translation>
    </message>
    <message>
        <source>The compound file is corrupt.</source>
        <translation>Die Verbunddatei ist beschädigt.</translation>
    </message>
    <message>
        <source>Error: %s</source>
        <translation>Fehler: %s</translation>
    </message>
    <message>
        <source>Please specify a box name. The box name cannot be blank.</source>
        <translation>Bitte geben Sie einen Ordnernamen an. Der Ordnername darf nicht leer sein.</translation>
    </message>
    <message>
        <source>Specified box name is too long. Box name must be less than or equal %d symbols in length.</source>
        <translation>Der angegebene Ordnername ist zu lang. Der Ordnername darf höchstens %d Zeichen lang sein.</translation>
    </message>
    <message>
        <source>Please do not use any of the symbols &quot;%s&quot; in the box name</source>
        <translation>Bitte verwenden Sie das Zeichen &quot;%s&quot; nicht im Ordnernamen</translation>
    </message>
    <message>
        <source>A box with this name already exists. Please specify a different name.</source>
        <translation>Ein Ordner mit diesem Namen ist bereits vorhanden. Bitte geben Sie einen anderen Namen an.</translation>
    </message>
    <message>
        <source>Voice mail messages will be automatically deleted in %d days</source>
        <translation>Voicemail-Nachrichten werden in %d Tagen automatisch gelöscht</translation>
    </message>
    <message>
        <source>Your voice mail box is %d%% full.</source>
        <translation>Ihr Voicemail-Postfach ist zu %d%% voll.</translation>
    </message>
    <message>
        <source>Voice Mail</source>
        <translation>Voicemail</translation>
    </message>
    <message>
        <source>!</source>
        <translation>!</translation>
    </message>
    <message>
        <source>From</source>
        <translation>Von</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Empfangen</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Länge</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Kommentar</translation>
    </message>
    <message>
        <source>Text comment</source>
        <translation>Textkommentar</translation>
    </message>
    <message>
        <source>There are no voice messages to show</source>
        <translation>Keine Sprachnachrichten vorhanden</translation>
    </message>
    <message>
        <source>Voice mail settings</source>
        <translation>Voicemail-Einstellungen</translation>
    </message>
    <message>
        <source>Sound volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>&amp;Rename %s</source>
        <translation>&amp;Umbenennen: %s</translation>
    </message>
    <message>
        <source>&amp;New Box...</source>
        <translation>&amp;Neuer Ordner...</translation>
    </message>
    <message>
        <source>&amp;Delete %s</source>
        <translation>&amp;Löschen: %s</translation>
    </message>
    <message>
        <source>&amp;Empty %s</source>
        <translation>&amp;Leeren: %s</translation>
    </message>
    <message>
        <source>Mo&amp;ve %s</source>
        <translation>&amp;Verschieben: %s</translation>
    </message>
    <message>
        <source>&amp;Copy %s</source>
        <translation>&amp;Kopieren: %s</translation>
    </message>
    <message>
        <source>Save &amp;All Messages</source>
        <translation>&amp;Alle Nachrichten behalten</translation>
    </message>
    <message>
        <source>&amp;Properties</source>
        <translation>&amp;Eigenschaften</translation>
    </message>
    <message>
        <source>C&amp;ompact Box</source>
        <translation>Ordner k&amp;omprimieren</translation>
    </message>
    <message>
        <source>&amp;User Properties...</source>
        <translation>&amp;Benutzereinstellungen...</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Behalten</translation>
    </message>
    <message>
        <source>Mark as &amp;Unread</source>
        <translation>Als &amp;ungelesen markieren</translation>
    </message>
    <message>
        <source>&amp;Reply</source>
        <translation>&amp;Antworten</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Weiterleiten</translation>
    </message>
    <message>
        <source>&amp;Move to Box...</source>
        <translation>In Ordner &amp;verschieben...</translation>
    </message>
    <message>
        <source>&amp;Copy to Box...</source>
        <translation>In Ordner &amp;kopieren...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Zum A&amp;dressbuch hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Call Back to %s</source>
        <translation>&amp;Zurückrufen: %s</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alle auswählen</translation>
    </message>
    <message>
        <source>Move Box</source>
        <translation>Ordner verschieben</translation>
    </message>
    <message>
        <source>Move &quot;%s&quot; to the box</source>
        <translation>&quot;%s&quot; in den Ordner verschieben</translation>
    </message>
    <message>
        <source>Copy Box</source>
        <translation>Ordner kopieren</translation>
    </message>
    <message>
        <source>Copy &quot;%s&quot; to the box</source>
        <translation>&quot;%s&quot; in den Ordner kopieren</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>QVOR voice mail system loading. Please be patient.</source>
        <translation>Das Voicemail-System von QVOR wird geladen. Bitte haben Sie etwas Geduld.</translation>
    </message>
    <message>
        <source>Problems encountered during QVOR voice mail system startup.<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR.</source>
        <translation>Beim Start des Voicemail-Systems von QVOR sind Probleme aufgetreten.<byte value="xd"/>
<byte value="xd"/>
Bitte starten Sie QVOR neu.</translation>
    </message>
    <message>
        <source>An administrator has blocked your ability to use the voicemail. <byte value="xd"/>
<byte value="xd"/>
Please contact your administrator.</source>
        <translation>Ein Administrator hat Ihnen die Nutzung von Voicemail gesperrt. <byte value="xd"/>
<byte value="xd"/>
Bitte wenden Sie sich an Ihren Administrator.</translation>
    </message>
    <message>
        <source>Cannot rename box. A box with the name you specified already exists. Please specify a different name.</source>
        <translation>Der Ordner kann nicht umbenannt werden. Ein Ordner mit dem angegebenen Namen ist bereits vorhanden. Bitte geben Sie einen anderen Namen an.</translation>
    </message>
    <message>
        <source>Failed to create box.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Der Ordner konnte nicht erstellt werden.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Create New Box</source>
        <translation>Neuen Ordner erstellen</translation>
    </message>
    <message>
        <source>Select where to create new box</source>
        <translation>Wählen Sie, wo der neue Ordner erstellt werden soll</translation>
    </message>
    <message>
        <source>A box cannot be moved into one of its subboxes</source>
        <translation>Ein Ordner kann nicht in einen seiner Unterordner verschoben werden</translation>
    </message>
    <message>
        <source>Are you sure you want to move %s?</source>
        <translation>Möchten Sie %s wirklich verschieben?</translation>
    </message>
    <message>
        <source>Failed to move box<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Der Ordner konnte nicht verschoben werden<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>A box cannot be copied into one of its subboxes</source>
        <translation>Ein Ordner kann nicht in einen seiner Unterordner kopiert werden</translation>
    </message>
    <message>
        <source>Are you sure you want to copy %s?</source>
        <translation>Möchten Sie %s wirklich kopieren?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the box %s?</source>
        <translation>Möchten Sie den Ordner %s wirklich löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the box %s?</source>
        <translation>Möchten Sie den Ordner %s wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all of the messages and boxes contained in the box %s?</source>
        <translation>Möchten Sie wirklich alle Nachrichten und Ordner im Ordner %s löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete all the messages and boxes contained in the box %s?</source>
        <translation>Möchten Sie wirklich alle Nachrichten und Ordner im Ordner %s endgültig löschen?</translation>
    </message>
    <message>
        <source>Failed to delete box</source>
        <translation>Der Ordner konnte nicht gelöscht werden</translation>
    </message>
    <message>
        <source>Failed to delete messages.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Die Nachrichten konnten nicht gelöscht werden.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected messages?</source>
        <translation>Möchten Sie die ausgewählten Nachrichten wirklich löschen?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the selected messages?</source>
        <translation>Möchten Sie die ausgewählten Nachrichten wirklich endgültig löschen?</translation>
    </message>
    <message>
        <source>Copy Messages</source>
        <translation>Nachrichten kopieren</translation>
    </message>
    <message>
        <source>Move Messages</source>
        <translation>Nachrichten verschieben</translation>
    </message>
    <message>
        <source>Copy messages to the box</source>
        <translation>Nachrichten in den Ordner kopieren</translation>
    </message>
    <message>
        <source>Move messages to the box</source>
        <translation>Nachrichten in den Ordner verschieben</translation>
    </message>
    <message>
        <source>Are you sure you want to copy %d messages?</source>
        <translation>Möchten Sie %d Nachrichten wirklich kopieren?</translation>
    </message>
    <message>
        <source>Are you sure you want to move %d messages?</source>
        <translation>Möchten Sie %d Nachrichten wirklich verschieben?</translation>
    </message>
    <message>
        <source>Failed to copy messages.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Die Nachrichten konnten nicht kopiert werden.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to move messages.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Die Nachrichten konnten nicht verschoben werden.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
</context>
<context>
    <name>TVM_Box_Image_Folder</name>
    <message>
        <source>Copying voice mail storage...</source>
        <translation>Voicemail-Speicher wird kopiert...</translation>
    </message>
    <message>
        <source>Deleting voice mail box...</source>
        <translation>Voicemail-Box wird gelöscht...</translation>
    </message>
</context>
<context>
    <name>TVM_Box_Image_IStorage</name>
    <message>
        <source>QVOR cannot retrieve your voice mails from %s. Do you want to create an empty new storage?</source>
        <translation>QVOR kann Ihre Voicemails nicht aus %s lesen. Möchten Sie einen neuen, leeren Speicher anlegen?</translation>
    </message>
</context>
<context>
    <name>TVM_Message</name>
    <message>
        <source>Operation cancelled</source>
        <translation>Vorgang abgebrochen</translation>
    </message>
    <message>
        <source>%d p.</source>
        <translation>%d S.</translation>
    </message>
</context>
<context>
    <name>TabList</name>
    <message>
        <source>Tab percentage values must be between 0 and 200</source>
        <translation>Die Prozentwerte der Tabulatoren müssen zwischen 0 und 200 liegen</translation>
    </message>
    <message>
        <source>Tab percentage values must be in increasing order</source>
        <translation>Die Prozentwerte der Tabulatoren müssen aufsteigend geordnet sein</translation>
    </message>
</context>
<context>
    <name>UserLocation</name>
    <message>
        <source>Unable to retrieve locations.</source>
        <translation>Die Standorte können nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>There are no available locations. Please contact your System Administrator.</source>
        <translation>Es sind keine Standorte verfügbar. Bitte wenden Sie sich an Ihren Systemadministrator.</translation>
    </message>
    <message>
        <source>&lt;Unknown location&gt;</source>
        <translation>&lt;Unbekannter Standort&gt;</translation>
    </message>
    <message>
        <source>Your current location %s has been deleted by Administrator. Please select your location again.</source>
        <translation>Ihr aktueller Standort %s wurde vom Administrator gelöscht. Bitte wählen Sie Ihren Standort erneut aus.</translation>
    </message>
    <message>
        <source>Failed to send location information. Please try again.</source>
        <translation>Die Angaben zum Standort konnten nicht gesendet werden. Bitte versuchen Sie es erneut.</translation>
    </message>
</context>
<context>
    <name>UserMain</name>
    <message>
        <source>%1: Trying to restore connection...</source>
        <translation>%1: Verbindung wird wiederhergestellt...</translation>
    </message>
    <message>
        <source>QVOR User: </source>
        <translation>QVOR User: </translation>
    </message>
</context>
<context>
    <name>UserMainTickers</name>
    <message>
        <source>%d missed calls</source>
        <translation>%d verpasste Anrufe</translation>
    </message>
    <message>
        <source>1 missed call</source>
        <translation>1 verpasster Anruf</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Ausblenden</translation>
    </message>
    <message>
        <source>You have %d new voice messages</source>
        <translation>Sie haben %d neue Sprachnachrichten</translation>
    </message>
    <message>
        <source>You have a new voice message</source>
        <translation>Sie haben eine neue Sprachnachricht</translation>
    </message>
    <message>
        <source>You have missed call</source>
        <translation>Sie haben einen verpassten Anruf</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Vorherige</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Nächste</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Löschen</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Zum A&amp;dressbuch hinzufügen</translation>
    </message>
    <message>
        <source>&amp;Call Back</source>
        <translation>&amp;Zurückrufen</translation>
    </message>
</context>
<context>
    <name>UserManual</name>
    <message>
        <source>The system is out of memory or resources.</source>
        <translation>Das System hat keinen freien Speicher oder keine freien Ressourcen mehr.</translation>
    </message>
    <message>
        <source>Cannot find the User&apos;s Manual in the ..\Manual\ directory</source>
        <translation>Das Benutzerhandbuch wurde im Verzeichnis ..\Manual\ nicht gefunden</translation>
    </message>
    <message>
        <source>There is no application associated with Portable Document Format files on your computer.<byte value="xd"/>
Do you want to install Adobe Acrobat Reader?</source>
        <translation>Auf Ihrem Computer ist keine Anwendung mit PDF-Dateien (Portable Document Format) verknüpft.<byte value="xd"/>
Möchten Sie Adobe Acrobat Reader installieren?</translation>
    </message>
</context>
<context>
    <name>UserMode</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Administrator: %s</source>
        <translation>Administrator: %s</translation>
    </message>
    <message>
        <source>Operator: %s</source>
        <translation>Operator: %s</translation>
    </message>
    <message>
        <source>Agent: %s</source>
        <translation>Agent: %s</translation>
    </message>
    <message>
        <source>Unable to retrieve user profile information.</source>
        <translation>Die Angaben des Benutzerprofils können nicht abgerufen werden.</translation>
    </message>
    <message>
        <source>Sorry, but you have Administrator rights only.<byte value="xd"/>
<byte value="xd"/>
You are not allowed to use QVOR User</source>
        <translation>Sie haben leider nur Administratorrechte.<byte value="xd"/>
<byte value="xd"/>
Sie dürfen QVOR User nicht verwenden</translation>
    </message>
    <message>
        <source>Sorry, but there are no ACD Groups or Operators in the profile %s.<byte value="xd"/>
<byte value="xd"/>
Please contact your System Administrator.</source>
        <translation>Das Profil %s enthält leider keine ACD-Gruppen und keine Operatoren.<byte value="xd"/>
<byte value="xd"/>
Bitte wenden Sie sich an Ihren Systemadministrator.</translation>
    </message>
    <message>
        <source>In order to receive incoming calls, you must bind QVOR to a device.</source>
        <translation>Um eingehende Anrufe zu empfangen, müssen Sie QVOR an ein Gerät binden.</translation>
    </message>
    <message>
        <source>Your profile defining membership in Operator and ACD groups has been modified by an Administrator. The changes will become effective the next time you log in.</source>
        <translation>Ihr Profil, das die Mitgliedschaft in Operator- und ACD-Gruppen festlegt, wurde von einem Administrator geändert. Die Änderungen werden bei Ihrer nächsten Anmeldung wirksam.</translation>
    </message>
    <message>
        <source>Cannot locate Administrator UI of the current version. Do you want to install it?</source>
        <translation>Die Administratoroberfläche der aktuellen Version wurde nicht gefunden. Möchten Sie sie installieren?</translation>
    </message>
    <message>
        <source>Cannot install Administrator UI</source>
        <translation>Die Administratoroberfläche kann nicht installiert werden</translation>
    </message>
    <message>
        <source>Cannot start Administrator UI: %s</source>
        <translation>Die Administratoroberfläche kann nicht gestartet werden: %s</translation>
    </message>
</context>
<context>
    <name>UserNotification</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
</context>
<context>
    <name>DialCenter</name>
    <message>
        <source>No contact information specified for %1</source>
        <translation>Keine Kontaktinformationen für %1 angegeben</translation>
    </message>
    <message>
        <source>Chat: %1</source>
        <translation>Chat: %1</translation>
    </message>
    <message>
        <source>Before making a call, you must first bind to a device</source>
        <translation>Bevor Sie einen Anruf tätigen können, müssen Sie sich an ein Gerät binden</translation>
    </message>
    <message>
        <source>Unable to establish voice connection</source>
        <translation>Sprachverbindung konnte nicht hergestellt werden</translation>
    </message>
    <message>
        <source>Unable to establish chat session</source>
        <translation>Chat-Sitzung konnte nicht hergestellt werden</translation>
    </message>
    <message>
        <source>Request for conference failed: %s</source>
        <translation>Konferenzanfrage fehlgeschlagen: %s</translation>
    </message>
    <message>
        <source>Transfer rejected</source>
        <translation>Weiterleitung abgelehnt</translation>
    </message>
    <message>
        <source>Press &apos;Conference&apos; button on the bound phone to start the conference</source>
        <translation>Drücken Sie die Taste „Konferenz“ am gebundenen Telefon, um die Konferenz zu beginnen</translation>
    </message>
    <message>
        <source>Send to voicemail of %1</source>
        <translation>An die Voicemail von %1 senden</translation>
    </message>
    <message>
        <source>The device you are currently bound to is no longer active...</source>
        <translation>Das Gerät, an das Sie gebunden sind, ist nicht mehr aktiv...</translation>
    </message>
    <message>
        <source>You must first bind your QVOR to a device...</source>
        <translation>Sie müssen QVOR zuerst an ein Gerät binden...</translation>
    </message>
</context>
<context>
    <name>TPartyAddressForm</name>
    <message>
        <source>Address book</source>
        <translation>Adressbuch</translation>
    </message>
    <message>
        <source>Select contact (Alt+Space)</source>
        <translation>Kontakt auswählen (Alt+Leertaste)</translation>
    </message>
    <message>
        <source>Not allowed to view presence</source>
        <translation>Keine Berechtigung, die Anwesenheit zu sehen</translation>
    </message>
</context>
<context>
    <name>TfrmUserLookup</name>
    <message>
        <source>User Lookup</source>
        <translation>Benutzersuche</translation>
    </message>
    <message>
        <source>Search for</source>
        <translation>Suchen nach</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Gruppe</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Kontakte</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Empfänger</translation>
    </message>
    <message>
        <source>&amp;Remove Contact</source>
        <translation>Kontakt &amp;entfernen</translation>
    </message>
    <message>
        <source>Add contact to recipients</source>
        <translation>Kontakt zu den Empfängern hinzufügen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>This user does not have contact info defined!</source>
        <translation>Für diesen Benutzer sind keine Kontaktdaten angegeben!</translation>
    </message>
    <message>
        <source>This user does not have %1!</source>
        <translation>Dieser Benutzer hat keine Angabe für %1!</translation>
    </message>
</context>
<context>
    <name>TDialDialog</name>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Call</source>
        <translation>Anrufen</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Nachricht</translation>
    </message>
</context>
<context>
    <name>TTransferToDialog</name>
    <message>
        <source>Press &quot;Enter&quot; to transfer</source>
        <translation>„Eingabe“ drücken, um weiterzuleiten</translation>
    </message>
    <message>
        <source>Press &quot;/&quot; to transfer to voice mail</source>
        <translation>„/“ drücken, um an die Voicemail weiterzuleiten</translation>
    </message>
    <message>
        <source>%1 (no voicemail)</source>
        <translation>%1 (keine Voicemail)</translation>
    </message>
    <message>
        <source>An Administrator has blocked user %1 ability to use the voicemail.</source>
        <translation>Ein Administrator hat Benutzer %1 die Nutzung der Voicemail gesperrt.</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Weiterleiten</translation>
    </message>
    <message>
        <source>To Voice Mail</source>
        <translation>An Voicemail</translation>
    </message>
</context>
<context>
    <name>AgentCallbackViewForm</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Busy</source>
        <translation>Besetzt</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>Keine Antwort</translation>
    </message>
    <message>
        <source>Wrong number</source>
        <translation>Falsche Nummer</translation>
    </message>
    <message>
        <source>Number does not exist</source>
        <translation>Nummer existiert nicht</translation>
    </message>
    <message>
        <source>Fax machine</source>
        <translation>Faxgerät</translation>
    </message>
    <message>
        <source>Answering machine</source>
        <translation>Anrufbeantworter</translation>
    </message>
    <message>
        <source>Wrong person</source>
        <translation>Falsche Person</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>Zeitüberschreitung</translation>
    </message>
</context>
<context>
    <name>TAgentCallbackViewForm</name>
    <message>
        <source>Phone</source>
        <translation>Telefon</translation>
    </message>
    <message>
        <source>&amp;Callback:</source>
        <translation>&amp;Rückruf:</translation>
    </message>
    <message>
        <source>&amp;Dial</source>
        <translation>&amp;Wählen</translation>
    </message>
    <message>
        <source> Callback Result </source>
        <translation> Rückrufergebnis </translation>
    </message>
    <message>
        <source> Redial </source>
        <translation> Wahlwiederholung </translation>
    </message>
    <message>
        <source>&amp;Redial in</source>
        <translation>Wieder&amp;wählen in</translation>
    </message>
    <message>
        <source>&amp;Done</source>
        <translation>&amp;Fertig</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>%s Callback</source>
        <translation>%s Rückruf</translation>
    </message>
    <message>
        <source>Failed to send callback result to QV. Please try again later.</source>
        <translation>Das Rückrufergebnis konnte nicht an QV gesendet werden. Bitte versuchen Sie es später erneut.</translation>
    </message>
</context>
<context>
    <name>ParkingList</name>
    <message>
        <source>Call %s has been parked with ID &quot;%s&quot;.<byte value="xd"/>
<byte value="xd"/>
To retrieve it by phone dial &quot;%s&quot;</source>
        <translation>Anruf %s wurde mit der ID „%s“ geparkt.<byte value="xd"/>
<byte value="xd"/>
Um ihn per Telefon zurückzuholen, wählen Sie „%s“</translation>
    </message>
</context>
<context>
    <name>TParkingListDlg</name>
    <message>
        <source>Parking</source>
        <translation>Parken</translation>
    </message>
    <message>
        <source>Enter park ID to pickup call</source>
        <translation>Park-ID eingeben, um den Anruf zu übernehmen</translation>
    </message>
    <message>
        <source>&amp;Pickup</source>
        <translation>&amp;Übernehmen</translation>
    </message>
    <message>
        <source>Park ID</source>
        <translation>Park-ID</translation>
    </message>
    <message>
        <source>Caller</source>
        <translation>Anrufer</translation>
    </message>
    <message>
        <source>Parked By</source>
        <translation>Geparkt von</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Dienst</translation>
    </message>
    <message>
        <source>Park Duration</source>
        <translation>Parkdauer</translation>
    </message>
    <message>
        <source>In order to pickup calls, you must bind QVOR to a device.</source>
        <translation>Um Anrufe zu übernehmen, müssen Sie QVOR an ein Gerät binden.</translation>
    </message>
    <message>
        <source>Failed to pickup call.</source>
        <translation>Der Anruf konnte nicht übernommen werden.</translation>
    </message>
</context>
<context>
    <name>Chatter</name>
    <message>
        <source>&amp;Send</source>
        <translation>&amp;Senden</translation>
    </message>
    <message>
        <source>%s%s says:</source>
        <translation>%s%s sagt:</translation>
    </message>
    <message>
        <source>Incoming message from %s</source>
        <translation>Eingehende Nachricht von %s</translation>
    </message>
    <message>
        <source>It is impossible to send message due to connection lost</source>
        <translation>Die Nachricht kann nicht gesendet werden, da die Verbindung unterbrochen ist</translation>
    </message>
    <message>
        <source>Unable to send a message</source>
        <translation>Die Nachricht kann nicht gesendet werden</translation>
    </message>
    <message>
        <source>Chat with %s</source>
        <translation>Chat mit %s</translation>
    </message>
    <message>
        <source>IM with %s</source>
        <translation>Sofortnachricht an %s</translation>
    </message>
    <message>
        <source>Unknown user</source>
        <translation>Unbekannter Benutzer</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Öffnen</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Einfügen</translation>
    </message>
    <message>
        <source>C&amp;lear All</source>
        <translation>Alles &amp;löschen</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles markieren</translation>
    </message>
    <message>
        <source>Drag onto another window to join it as a tab</source>
        <translation>Auf ein anderes Fenster ziehen, um es dort als Registerkarte anzufügen</translation>
    </message>
</context>
<context>
    <name>IMChat</name>
    <message>
        <source>%s%s says:</source>
        <translation>%s%s sagt:</translation>
    </message>
    <message>
        <source>%s%s says to %s:</source>
        <translation>%s%s sagt zu %s:</translation>
    </message>
    <message>
        <source>You cannot send an instant message to yourself</source>
        <translation>Sie können sich selbst keine Sofortnachricht senden</translation>
    </message>
    <message>
        <source>Corrupted IM from %s received.<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR</source>
        <translation>Beschädigte Sofortnachricht von %s empfangen.<byte value="xd"/>
<byte value="xd"/>
Bitte starten Sie QVOR neu</translation>
    </message>
    <message>
        <source>Internal error occured on receiving IM from %s:<byte value="xd"/>
%s<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR</source>
        <translation>Interner Fehler beim Empfang einer Sofortnachricht von %s:<byte value="xd"/>
%s<byte value="xd"/>
<byte value="xd"/>
Bitte starten Sie QVOR neu</translation>
    </message>
    <message>
        <source>Message has been saved for %s</source>
        <translation>Die Nachricht wurde für %s gespeichert</translation>
    </message>
    <message>
        <source>Recipient not found: %s</source>
        <translation>Empfänger nicht gefunden: %s</translation>
    </message>
    <message>
        <source>You have ho permission to send an instant message to %s</source>
        <translation>Sie haben keine Berechtigung, %s eine Sofortnachricht zu senden</translation>
    </message>
    <message>
        <source>Unable to send an instant message to %s</source>
        <translation>Die Sofortnachricht an %s kann nicht gesendet werden</translation>
    </message>
</context>
<context>
    <name>DevicesViewForm</name>
    <message>
        <source>bound</source>
        <translation>gebunden</translation>
    </message>
    <message>
        <source>logged into</source>
        <translation>angemeldet</translation>
    </message>
    <message>
        <source>logged as ACD</source>
        <translation>als ACD angemeldet</translation>
    </message>
    <message>
        <source> (%s)</source>
        <translation> (%s)</translation>
    </message>
    <message>
        <source>%s (bound to)</source>
        <translation>%s (gebunden)</translation>
    </message>
    <message>
        <source>%s (logged into)</source>
        <translation>%s (angemeldet)</translation>
    </message>
    <message>
        <source>%s (logged as ACD)</source>
        <translation>%s (als ACD angemeldet)</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>Inaktiv</translation>
    </message>
</context>
<context>
    <name>TDevicesViewForm</name>
    <message>
        <source>Devices</source>
        <translation>Geräte</translation>
    </message>
    <message>
        <source>There is no devices to show</source>
        <translation>Es gibt keine Geräte zum Anzeigen</translation>
    </message>
</context>
<context>
    <name>TVM_Center</name>
    <message>
        <source>Voice Messages</source>
        <translation>Sprachnachrichten</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>Posteingang</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Gelöscht</translation>
    </message>
    <message>
        <source>Unable to create a temporary file</source>
        <translation>Eine temporäre Datei kann nicht angelegt werden</translation>
    </message>
    <message>
        <source>You have a new voice message</source>
        <translation>Sie haben eine neue Sprachnachricht</translation>
    </message>
    <message>
        <source>You have %d new voice messages</source>
        <translation>Sie haben %d neue Sprachnachrichten</translation>
    </message>
    <message>
        <source>Your voice mails cannot be read from %1, and the file cannot be moved aside. It is left as it is.</source>
        <translation>Ihre Sprachnachrichten können nicht aus %1 gelesen werden, und die Datei kann nicht beiseitegelegt werden. Sie bleibt unverändert.</translation>
    </message>
    <message>
        <source>Your voice mails cannot be read from %1: the file is damaged. It was kept as %2, and an empty storage is used in its place.</source>
        <translation>Ihre Sprachnachrichten können nicht aus %1 gelesen werden: Die Datei ist beschädigt. Sie wurde als %2 aufbewahrt, und an ihrer Stelle wird ein leerer Speicher verwendet.</translation>
    </message>
</context>
<context>
    <name>TVM_Generic_Box</name>
    <message>
        <source>Unable to play message</source>
        <translation>Die Nachricht kann nicht abgespielt werden</translation>
    </message>
    <message>
        <source>Failed to rename box</source>
        <translation>Die Box konnte nicht umbenannt werden</translation>
    </message>
</context>
<context>
    <name>TVM_Generic_QV_Adapter</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Your voice mail box is currently locked because it is being accessed by phone</source>
        <translation>Ihre Voicemail-Box ist zurzeit gesperrt, weil über das Telefon auf sie zugegriffen wird</translation>
    </message>
    <message>
        <source>Version mismatch</source>
        <translation>Die Versionen passen nicht zusammen</translation>
    </message>
    <message>
        <source>You do not have access to a voice mail box. Please contact your System Administrator</source>
        <translation>Sie haben keinen Zugriff auf eine Voicemail-Box. Bitte wenden Sie sich an Ihren Systemadministrator</translation>
    </message>
    <message>
        <source>The requested group does not exist. Please contact your System Administrator</source>
        <translation>Die angeforderte Gruppe existiert nicht. Bitte wenden Sie sich an Ihren Systemadministrator</translation>
    </message>
    <message>
        <source>You do not have access to a group mail box. Please contact your System Administrator</source>
        <translation>Sie haben keinen Zugriff auf eine Gruppen-Voicemail-Box. Bitte wenden Sie sich an Ihren Systemadministrator</translation>
    </message>
    <message>
        <source>Unknown error encountered attempting to access voice mail box</source>
        <translation>Beim Zugriff auf die Voicemail-Box ist ein unbekannter Fehler aufgetreten</translation>
    </message>
    <message>
        <source>Voice mail box is full</source>
        <translation>Die Voicemail-Box ist voll</translation>
    </message>
</context>
<context>
    <name>VM_Box</name>
    <message>
        <source>Internal error: <byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Interner Fehler: <byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to move box</source>
        <translation>Die Box konnte nicht verschoben werden</translation>
    </message>
    <message>
        <source>Failed to copy box</source>
        <translation>Die Box konnte nicht kopiert werden</translation>
    </message>
</context>
<context>
    <name>TVMSendReceiveProgressView</name>
    <message>
        <source>Sending voice mail...</source>
        <translation>Sprachnachricht wird gesendet...</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Wird heruntergeladen...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Wird abgebrochen...</translation>
    </message>
</context>
<context>
    <name>TTreeFolderDlgBase</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TTreeSelectFolderDlg</name>
    <message>
        <source>Select Folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Ordner auswählen</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>Neu...</translation>
    </message>
</context>
<context>
    <name>TTreeNewFolderDlg</name>
    <message>
        <source>Name</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>Select where to create new folder</source>
        <translation>Wählen Sie, wo der neue Ordner angelegt werden soll</translation>
    </message>
</context>
<context>
    <name>TUserPropertiesDlg</name>
    <message>
        <source>Voice Mail Settings</source>
        <translation>Voicemail-Einstellungen</translation>
    </message>
    <message>
        <source>User greetings</source>
        <translation>Benutzeransagen</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Change greeting</source>
        <translation>Ansage ändern</translation>
    </message>
    <message>
        <source>Mark as Active</source>
        <translation>Als aktiv markieren</translation>
    </message>
    <message>
        <source>Auto attendant greeting</source>
        <translation>Ansage der automatischen Vermittlung</translation>
    </message>
    <message>
        <source>Greetings</source>
        <translation>Ansagen</translation>
    </message>
    <message>
        <source>Voicemail box limitations</source>
        <translation>Grenzen des Voicemail-Fachs</translation>
    </message>
    <message>
        <source>Maximum mail box size:</source>
        <translation>Maximale Größe des Fachs:</translation>
    </message>
    <message>
        <source>Maximum message length:</source>
        <translation>Maximale Länge einer Nachricht:</translation>
    </message>
    <message>
        <source>Maximum greeting length:</source>
        <translation>Maximale Länge einer Ansage:</translation>
    </message>
    <message>
        <source>Limitations</source>
        <translation>Grenzen</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Übernehmen</translation>
    </message>
    <message>
        <source>Greeting %d</source>
        <translation>Ansage %d</translation>
    </message>
    <message>
        <source>Greeting %d (empty)</source>
        <translation>Ansage %d (leer)</translation>
    </message>
    <message>
        <source>Auto attendant greeting has not been recorded</source>
        <translation>Die Ansage der automatischen Vermittlung wurde nicht aufgenommen</translation>
    </message>
    <message>
        <source>Auto attendant greeting changed</source>
        <translation>Ansage der automatischen Vermittlung geändert</translation>
    </message>
    <message>
        <source>Unable to open sound capture device (%s). It might be opened by another application.</source>
        <translation>Das Aufnahmegerät (%s) kann nicht geöffnet werden. Vielleicht wird es von einer anderen Anwendung benutzt.</translation>
    </message>
    <message>
        <source>No sound capture device was found. Connect a microphone to record.</source>
        <translation>Es wurde kein Aufnahmegerät gefunden. Schließen Sie ein Mikrofon an, um aufzunehmen.</translation>
    </message>
    <message>
        <source>Recording greeting %d ...</source>
        <translation>Ansage %d wird aufgenommen ...</translation>
    </message>
    <message>
        <source>Recording auto attendant greeting...</source>
        <translation>Ansage der automatischen Vermittlung wird aufgenommen...</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>Aufnahme beenden</translation>
    </message>
    <message>
        <source>Failed to download greeting: %s</source>
        <translation>Die Ansage konnte nicht geladen werden: %s</translation>
    </message>
    <message>
        <source>Unable to play greeting: %s</source>
        <translation>Die Ansage kann nicht abgespielt werden: %s</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stopp</translation>
    </message>
    <message>
        <source>Sorry, but your user info is out of date. You have no way to save changed info now. All changes will be cancelled.</source>
        <translation>Ihre Benutzerdaten sind leider veraltet. Die Änderungen können jetzt nicht gespeichert werden. Alle Änderungen werden verworfen.</translation>
    </message>
    <message>
        <source>Unable to upload greeting: %s</source>
        <translation>Die Ansage kann nicht hochgeladen werden: %s</translation>
    </message>
</context>
<context>
    <name>TQVDirectoryViewFrame</name>
    <message>
        <source>Updating QV directory...</source>
        <translation>QV-Verzeichnis wird aktualisiert...</translation>
    </message>
    <message>
        <source>Make a &amp;Call</source>
        <translation>&amp;Anrufen</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>C&amp;hat beginnen</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>&amp;Sofortnachricht senden</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>E-&amp;Mail senden</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>&amp;Sprachnachricht senden</translation>
    </message>
    <message>
        <source>Change A&amp;lert</source>
        <translation>A&amp;larm ändern</translation>
    </message>
    <message>
        <source>Cancel Al&amp;ert</source>
        <translation>Alarm auf&amp;heben</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>Ö&amp;ffnen</translation>
    </message>
    <message>
        <source>Edit entry properties</source>
        <translation>Eintragseigenschaften bearbeiten</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>&amp;Alles markieren</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Löschen</translation>
    </message>
    <message>
        <source>U</source>
        <translation>B</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
</context>
<context>
    <name>TACDGroupMembersFrame</name>
    <message>
        <source>Make a &amp;Call</source>
        <translation>&amp;Anrufen</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>C&amp;hat beginnen</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>&amp;Sofortnachricht senden</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>E-&amp;Mail senden</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>&amp;Sprachnachricht senden</translation>
    </message>
</context>
</TS>
