<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>AddressBook</name>
    <message>
        <source>First</source>
        <translation>First</translation>
    </message>
    <message>
        <source>Middle</source>
        <translation>Middle</translation>
    </message>
    <message>
        <source>Last</source>
        <translation>Last</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Full Name</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>Business</source>
        <translation>Business</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobile</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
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
        <translation>E-mail</translation>
    </message>
    <message>
        <source>E-mail 2</source>
        <translation>E-mail 2</translation>
    </message>
    <message>
        <source>Home QV</source>
        <translation>Home QV</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Address Book</translation>
    </message>
    <message>
        <source>Local Address Book</source>
        <translation>Local Address Book</translation>
    </message>
    <message>
        <source>QV Directory</source>
        <translation>QV Directory</translation>
    </message>
    <message>
        <source>Buddies</source>
        <translation>Buddies</translation>
    </message>
    <message>
        <source>Speed Dial</source>
        <translation>Speed Dial</translation>
    </message>
    <message>
        <source>The address book file &quot;%1&quot; could not be read. It is left as it is and changes to the address book are not saved into it until you choose an address book file in the settings.</source>
        <translation>The address book file &quot;%1&quot; could not be read. It is left as it is and changes to the address book are not saved into it until you choose an address book file in the settings.</translation>
    </message>
    <message>
        <source>The address book could not be saved to &quot;%1&quot;. Your changes are kept while the program runs and are saved at the next attempt; check that the disk has room and that the file can be written.</source>
        <translation>The address book could not be saved to &quot;%1&quot;. Your changes are kept while the program runs and are saved at the next attempt; check that the disk has room and that the file can be written.</translation>
    </message>
</context>
<context>
    <name>AddressBookProperties</name>
    <message>
        <source>Company</source>
        <translation>Company</translation>
    </message>
    <message>
        <source>SIP</source>
        <translation>SIP</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>E-mail 2</source>
        <translation>E-mail 2</translation>
    </message>
    <message>
        <source>Business</source>
        <translation>Business</translation>
    </message>
    <message>
        <source>Mobile</source>
        <translation>Mobile</translation>
    </message>
    <message>
        <source>Home</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>Fax</source>
        <translation>Fax</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Title</translation>
    </message>
    <message>
        <source>Suffix</source>
        <translation>Suffix</translation>
    </message>
    <message>
        <source>Nick</source>
        <translation>Nick</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Full Name</translation>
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
        <translation>Property Source</translation>
    </message>
</context>
<context>
    <name>TImportWizardForm</name>
    <message>
        <source>%1 Import</source>
        <translation>%1 Import</translation>
    </message>
    <message>
        <source>%1 entries were successfully imported into %2</source>
        <translation>%1 entries were successfully imported into %2</translation>
    </message>
    <message>
        <source>&amp;Allow duplicates to be created</source>
        <translation>&amp;Allow duplicates to be created</translation>
    </message>
    <message>
        <source>&amp;Do not import duplicate items</source>
        <translation>&amp;Do not import duplicate items</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Finish</translation>
    </message>
    <message>
        <source>&amp;Next  &gt;</source>
        <translation>&amp;Next  &gt;</translation>
    </message>
    <message>
        <source>&lt;  &amp;Back</source>
        <translation>&lt;  &amp;Back</translation>
    </message>
    <message>
        <source>Address book was successfully imported</source>
        <translation>Address book was successfully imported</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>Are you sure you want to stop %1 import?</source>
        <translation>Are you sure you want to stop %1 import?</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Click Next to start import</source>
        <translation>Click Next to start import</translation>
    </message>
    <message>
        <source>Comma separated text (*.csv)</source>
        <translation>Comma separated text (*.csv)</translation>
    </message>
    <message>
        <source>Comma separated text file (*.csv)</source>
        <translation>Comma separated text file (*.csv)</translation>
    </message>
    <message>
        <source>File %1 does not look like containing comma-separated text.<byte value="xd"/>
<byte value="xd"/>
Do you want to continue import?</source>
        <translation>File %1 does not look like containing comma-separated text.<byte value="xd"/>
<byte value="xd"/>
Do you want to continue import?</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>File name:</translation>
    </message>
    <message>
        <source>First record</source>
        <translation>First record</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Import options</source>
        <translation>Import options</translation>
    </message>
    <message>
        <source>Import progress</source>
        <translation>Import progress</translation>
    </message>
    <message>
        <source>LDAP server</source>
        <translation>LDAP server</translation>
    </message>
    <message>
        <source>Last record</source>
        <translation>Last record</translation>
    </message>
    <message>
        <source>Next record</source>
        <translation>Next record</translation>
    </message>
    <message>
        <source>Please define at least one property source.</source>
        <translation>Please define at least one property source.</translation>
    </message>
    <message>
        <source>Previous record</source>
        <translation>Previous record</translation>
    </message>
    <message>
        <source>QV User Property</source>
        <translation>QV User Property</translation>
    </message>
    <message>
        <source>R&amp;eplace duplicates with items imported</source>
        <translation>R&amp;eplace duplicates with items imported</translation>
    </message>
    <message>
        <source>Sample data</source>
        <translation>Sample data</translation>
    </message>
    <message>
        <source>Source Fields</source>
        <translation>Source Fields</translation>
    </message>
    <message>
        <source>The import stopped at record %1: %2<byte value="xd"/>
<byte value="xd"/>
%3 entries were imported before it.</source>
        <translation>The import stopped at record %1: %2<byte value="xd"/>
<byte value="xd"/>
%3 entries were imported before it.</translation>
    </message>
    <message>
        <source>There are no entries to import into %1</source>
        <translation>There are no entries to import into %1</translation>
    </message>
    <message>
        <source>This can take a few minutes and can be cancelled</source>
        <translation>This can take a few minutes and can be cancelled</translation>
    </message>
    <message>
        <source>You are ready to start import address book entries</source>
        <translation>You are ready to start import address book entries</translation>
    </message>
    <message>
        <source>Duplicated entries are allowed</source>
        <translation>Duplicated entries are allowed</translation>
    </message>
    <message>
        <source>Duplicated entries will be replaced with items imported</source>
        <translation>Duplicated entries will be replaced with items imported</translation>
    </message>
    <message>
        <source>Duplicated entries will be skipped</source>
        <translation>Duplicated entries will be skipped</translation>
    </message>
    <message>
        <source>Import in progress...</source>
        <translation>Import in progress...</translation>
    </message>
    <message>
        <source>Import is about to be started</source>
        <translation>Import is about to be started</translation>
    </message>
    <message>
        <source>Map QV user properties to source fields</source>
        <translation>Map QV user properties to source fields</translation>
    </message>
    <message>
        <source>Select source file</source>
        <translation>Select source file</translation>
    </message>
    <message>
        <source>Select source type</source>
        <translation>Select source type</translation>
    </message>
    <message>
        <source>Success</source>
        <translation>Success</translation>
    </message>
    <message>
        <source>%1 import is in progress. You must wait until the current import process is finished before attempting to import another address book</source>
        <translation>%1 import is in progress. You must wait until the current import process is finished before attempting to import another address book</translation>
    </message>
</context>
<context>
    <name>TUserPreferencesViewForm</name>
    <message>
        <source>User Preferences</source>
        <translation>User Preferences</translation>
    </message>
    <message>
        <source>Device Access Policy</source>
        <translation>Device Access Policy</translation>
    </message>
    <message>
        <source>Presence</source>
        <translation>Presence</translation>
    </message>
    <message>
        <source>Call Handling</source>
        <translation>Call Handling</translation>
    </message>
    <message>
        <source>Call Log</source>
        <translation>Call Log</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Chat and IM</source>
        <translation>Chat and IM</translation>
    </message>
    <message>
        <source>Chat and IM Messages</source>
        <translation>Chat and IM Messages</translation>
    </message>
    <message>
        <source>ACD and Operator</source>
        <translation>ACD and Operator</translation>
    </message>
    <message>
        <source>Voice Mail</source>
        <translation>Voice Mail</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Confirmations</translation>
    </message>
    <message>
        <source>Voice Mail Notification</source>
        <translation>Voice Mail Notification</translation>
    </message>
    <message>
        <source>Sounds</source>
        <translation>Sounds</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Calls</translation>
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
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>Show call log</source>
        <translation>Show call log</translation>
    </message>
    <message>
        <source>Days</source>
        <translation>Days</translation>
    </message>
    <message>
        <source>Records</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>Stay in system t&amp;ray</source>
        <translation>Stay in system t&amp;ray</translation>
    </message>
    <message>
        <source>Stay on &amp;top</source>
        <translation>Stay on &amp;top</translation>
    </message>
    <message>
        <source>Launch at Windows startup</source>
        <translation>Launch at Windows startup</translation>
    </message>
    <message>
        <source>Restore minimized application on incoming call</source>
        <translation>Restore minimized application on incoming call</translation>
    </message>
    <message>
        <source>Show session control &amp;buttons</source>
        <translation>Show session control &amp;buttons</translation>
    </message>
    <message>
        <source>&amp;Large session icons</source>
        <translation>&amp;Large session icons</translation>
    </message>
    <message>
        <source>Use &amp;Windows font</source>
        <translation>Use &amp;Windows font</translation>
    </message>
    <message>
        <source>Use &amp;this font</source>
        <translation>Use &amp;this font</translation>
    </message>
    <message>
        <source>Use &amp;color scheme</source>
        <translation>Use &amp;color scheme</translation>
    </message>
    <message>
        <source>&amp;Show toolbar</source>
        <translation>&amp;Show toolbar</translation>
    </message>
    <message>
        <source>Picture Only</source>
        <translation>Picture Only</translation>
    </message>
    <message>
        <source>Picture And Text</source>
        <translation>Picture And Text</translation>
    </message>
    <message>
        <source>Text Only</source>
        <translation>Text Only</translation>
    </message>
    <message>
        <source>Show &amp;All</source>
        <translation>Show &amp;All</translation>
    </message>
    <message>
        <source>S&amp;elected</source>
        <translation>S&amp;elected</translation>
    </message>
    <message>
        <source>Wrap up time, seconds</source>
        <translation>Wrap up time, seconds</translation>
    </message>
    <message>
        <source>&amp;When active on a call as an ACD agent or operator become busy as user</source>
        <translation>&amp;When active on a call as an ACD agent or operator become busy as user</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;All</translation>
    </message>
    <message>
        <source>&amp;Selected</source>
        <translation>&amp;Selected</translation>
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
        <translation>G.729A (&amp;low bandwidth)</translation>
    </message>
    <message>
        <source>G.729AB (low bandwidth, with &amp;silence suppression)</source>
        <translation>G.729AB (low bandwidth, with &amp;silence suppression)</translation>
    </message>
    <message>
        <source>Acoustic &amp;echo cancellation</source>
        <translation>Acoustic &amp;echo cancellation</translation>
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
        <translation>Changing Softphone codec requires restarting the Softphone.<byte value="xd"/>
Do you want to restart the Softphone now?<byte value="xd"/>
<byte value="xd"/>
Choosing &quot;Yes&quot; will drop your call and apply the change<byte value="xd"/>
<byte value="xd"/>
Choosing &quot;No&quot; will keep your call active but you will need to rebind the QVOR to the internal Softphone to apply the change<byte value="xd"/>
<byte value="xd"/>
Choosing &quot;Cancel&quot; will keep your call active and will not apply the change</translation>
    </message>
    <message>
        <source>Your preferences could not be read from the server, so these settings cannot be changed now.</source>
        <translation>Your preferences could not be read from the server, so these settings cannot be changed now.</translation>
    </message>
    <message>
        <source>Your preferences could not be saved on the server. Please try again.</source>
        <translation>Your preferences could not be saved on the server. Please try again.</translation>
    </message>
    <message>
        <source>Binding to my devices</source>
        <translation>Binding to my devices</translation>
    </message>
    <message>
        <source>Allow all users to bind to my devices</source>
        <translation>Allow all users to bind to my devices</translation>
    </message>
    <message>
        <source>Allow only users matching my profile to bind to my devices</source>
        <translation>Allow only users matching my profile to bind to my devices</translation>
    </message>
    <message>
        <source>Do not allow any users to bind to my devices</source>
        <translation>Do not allow any users to bind to my devices</translation>
    </message>
    <message>
        <source>Logging into my devices</source>
        <translation>Logging into my devices</translation>
    </message>
    <message>
        <source>Allow all users to log into my devices</source>
        <translation>Allow all users to log into my devices</translation>
    </message>
    <message>
        <source>Allow only users matching my profile to log into my devices</source>
        <translation>Allow only users matching my profile to log into my devices</translation>
    </message>
    <message>
        <source>Do not allow any users to log into my devices</source>
        <translation>Do not allow any users to log into my devices</translation>
    </message>
    <message>
        <source>Calls of my bound device</source>
        <translation>Calls of my bound device</translation>
    </message>
    <message>
        <source>Manage using QVOR for my bound device</source>
        <translation>Manage using QVOR for my bound device</translation>
    </message>
    <message>
        <source>Manage using the phone</source>
        <translation>Manage using the phone</translation>
    </message>
    <message>
        <source>My presence is visible to</source>
        <translation>My presence is visible to</translation>
    </message>
    <message>
        <source>All</source>
        <translation>All</translation>
    </message>
    <message>
        <source>Those matching my profile</source>
        <translation>Those matching my profile</translation>
    </message>
    <message>
        <source>Buddies</source>
        <translation>Buddies</translation>
    </message>
    <message>
        <source>List</source>
        <translation>List</translation>
    </message>
    <message>
        <source>Automatic presence</source>
        <translation>Automatic presence</translation>
    </message>
    <message>
        <source>After</source>
        <translation>After</translation>
    </message>
    <message>
        <source>minutes of no activity show me as &quot;Be Right Back&quot;</source>
        <translation>minutes of no activity show me as &quot;Be Right Back&quot;</translation>
    </message>
    <message>
        <source>minutes of no activity show me as &quot;Not Available&quot; when my current presence is &quot;Be Right Back&quot;</source>
        <translation>minutes of no activity show me as &quot;Not Available&quot; when my current presence is &quot;Be Right Back&quot;</translation>
    </message>
    <message>
        <source>minutes of no activity show me as &quot;Not Available&quot; when my current presence is &quot;Available&quot; or &quot;Be Right Back&quot;</source>
        <translation>minutes of no activity show me as &quot;Not Available&quot; when my current presence is &quot;Available&quot; or &quot;Be Right Back&quot;</translation>
    </message>
    <message>
        <source>User wrap up time, seconds</source>
        <translation>User wrap up time, seconds</translation>
    </message>
    <message>
        <source>IM</source>
        <translation>IM</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Show date</source>
        <translation>Show date</translation>
    </message>
    <message>
        <source>Show time</source>
        <translation>Show time</translation>
    </message>
    <message>
        <source>Pop up notification</source>
        <translation>Pop up notification</translation>
    </message>
    <message>
        <source>Bring to front</source>
        <translation>Bring to front</translation>
    </message>
    <message>
        <source>Save sessions</source>
        <translation>Save sessions</translation>
    </message>
    <message>
        <source>Date format</source>
        <translation>Date format</translation>
    </message>
    <message>
        <source>Long format</source>
        <translation>Long format</translation>
    </message>
    <message>
        <source>Short format</source>
        <translation>Short format</translation>
    </message>
    <message>
        <source>Save sessions in this folder:</source>
        <translation>Save sessions in this folder:</translation>
    </message>
    <message>
        <source>Browse...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>Delete after, days</source>
        <translation>Delete after, days</translation>
    </message>
    <message>
        <source>&amp;Always dock instant message windows</source>
        <translation>&amp;Always dock instant message windows</translation>
    </message>
    <message>
        <source>Chat Session History Folder</source>
        <translation>Chat Session History Folder</translation>
    </message>
    <message>
        <source>Sending text</source>
        <translation>Sending text</translation>
    </message>
    <message>
        <source>&amp;Enter sends text, Ctrl-Enter gives new line</source>
        <translation>&amp;Enter sends text, Ctrl-Enter gives new line</translation>
    </message>
    <message>
        <source>&amp;Ctrl-Enter sends text, Enter gives new line</source>
        <translation>&amp;Ctrl-Enter sends text, Enter gives new line</translation>
    </message>
    <message>
        <source>Pass instant messages to my phone</source>
        <translation>Pass instant messages to my phone</translation>
    </message>
    <message>
        <source>&amp;Never</source>
        <translation>&amp;Never</translation>
    </message>
    <message>
        <source>&amp;Always</source>
        <translation>&amp;Always</translation>
    </message>
    <message>
        <source>Only when &amp;QVOR is not running</source>
        <translation>Only when &amp;QVOR is not running</translation>
    </message>
    <message>
        <source>On receipt of IM</source>
        <translation>On receipt of IM</translation>
    </message>
    <message>
        <source>On receipt of Chat message</source>
        <translation>On receipt of Chat message</translation>
    </message>
    <message>
        <source>On receipt of Chat request</source>
        <translation>On receipt of Chat request</translation>
    </message>
    <message>
        <source>On incoming external call</source>
        <translation>On incoming external call</translation>
    </message>
    <message>
        <source>On incoming internal call</source>
        <translation>On incoming internal call</translation>
    </message>
    <message>
        <source>Call on hold</source>
        <translation>Call on hold</translation>
    </message>
    <message>
        <source>For failure</source>
        <translation>For failure</translation>
    </message>
    <message>
        <source>For voice mail</source>
        <translation>For voice mail</translation>
    </message>
    <message>
        <source>Windows default beep</source>
        <translation>Windows default beep</translation>
    </message>
    <message>
        <source>Browse for sound</source>
        <translation>Browse for sound</translation>
    </message>
    <message>
        <source>Sounds (*.wav)</source>
        <translation>Sounds (*.wav)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Event</translation>
    </message>
    <message>
        <source>Sound file name</source>
        <translation>Sound file name</translation>
    </message>
    <message>
        <source>Repeat</source>
        <translation>Repeat</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>&amp;Local voice mail storage name</source>
        <translation>&amp;Local voice mail storage name</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Select...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Save as...</translation>
    </message>
    <message>
        <source>Delete &amp;box to &quot;Deleted&quot; box</source>
        <translation>Delete &amp;box to &quot;Deleted&quot; box</translation>
    </message>
    <message>
        <source>Delete me&amp;ssage to &quot;Deleted&quot; box</source>
        <translation>Delete me&amp;ssage to &quot;Deleted&quot; box</translation>
    </message>
    <message>
        <source>File name you entered is not valid. Please correct it and try again.</source>
        <translation>File name you entered is not valid. Please correct it and try again.</translation>
    </message>
    <message>
        <source>Cannot use &quot;%s&quot; as voice mail storage. It is a subfolder of the current voice mail storage.</source>
        <translation>Cannot use &quot;%s&quot; as voice mail storage. It is a subfolder of the current voice mail storage.</translation>
    </message>
    <message>
        <source>The &quot;%s&quot; is already used as voice mail storage by other users. Do you want to share it?</source>
        <translation>The &quot;%s&quot; is already used as voice mail storage by other users. Do you want to share it?</translation>
    </message>
    <message>
        <source>The storage &quot;%s&quot; already exists. Do you want to use it?</source>
        <translation>The storage &quot;%s&quot; already exists. Do you want to use it?</translation>
    </message>
    <message>
        <source>Cannot use &quot;%s&quot; as voice mail storage. It might be opened by another application. Close all other applications and try to select voice mail storage again.</source>
        <translation>Cannot use &quot;%s&quot; as voice mail storage. It might be opened by another application. Close all other applications and try to select voice mail storage again.</translation>
    </message>
    <message>
        <source>Unknown error encountered during voice mail storage save</source>
        <translation>Unknown error encountered during voice mail storage save</translation>
    </message>
    <message>
        <source>Voice Mail Storage Folder</source>
        <translation>Voice Mail Storage Folder</translation>
    </message>
    <message>
        <source>&amp;Copy box</source>
        <translation>&amp;Copy box</translation>
    </message>
    <message>
        <source>&amp;Move box</source>
        <translation>&amp;Move box</translation>
    </message>
    <message>
        <source>&amp;Delete box</source>
        <translation>&amp;Delete box</translation>
    </message>
    <message>
        <source>D&amp;elete empty box</source>
        <translation>D&amp;elete empty box</translation>
    </message>
    <message>
        <source>C&amp;opy message</source>
        <translation>C&amp;opy message</translation>
    </message>
    <message>
        <source>Mo&amp;ve message</source>
        <translation>Mo&amp;ve message</translation>
    </message>
    <message>
        <source>Dele&amp;te message</source>
        <translation>Dele&amp;te message</translation>
    </message>
    <message>
        <source>Enable notification</source>
        <translation>Enable notification</translation>
    </message>
    <message>
        <source>by voice call to</source>
        <translation>by voice call to</translation>
    </message>
    <message>
        <source>by email to</source>
        <translation>by email to</translation>
    </message>
    <message>
        <source>Send notifications only for voice mails marked urgent</source>
        <translation>Send notifications only for voice mails marked urgent</translation>
    </message>
    <message>
        <source>First notification after, minutes</source>
        <translation>First notification after, minutes</translation>
    </message>
    <message>
        <source>Subsequent notifications every, minutes</source>
        <translation>Subsequent notifications every, minutes</translation>
    </message>
</context>
<context>
    <name>CSVImportSource</name>
    <message>
        <source>File &quot;%1&quot; does not exist</source>
        <translation>File &quot;%1&quot; does not exist</translation>
    </message>
    <message>
        <source>Unable to access file &quot;%1&quot;</source>
        <translation>Unable to access file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Unable to open file &quot;%1&quot;</source>
        <translation>Unable to open file &quot;%1&quot;</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; cannot be imported: it is larger than %2 MB.</source>
        <translation>File &quot;%1&quot; cannot be imported: it is larger than %2 MB.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; cannot be imported: one of its fields is longer than %2 MB.</source>
        <translation>File &quot;%1&quot; cannot be imported: one of its fields is longer than %2 MB.</translation>
    </message>
    <message>
        <source>File &quot;%1&quot; cannot be imported: it begins as UTF-16 text but is not valid UTF-16.</source>
        <translation>File &quot;%1&quot; cannot be imported: it begins as UTF-16 text but is not valid UTF-16.</translation>
    </message>
</context>
<context>
    <name>MappingInterpreter</name>
    <message>
        <source>Function _Left takes 2 arguments</source>
        <translation>Function _Left takes 2 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _Left must be Integer</source>
        <translation>Wrong function syntax. Second argument of _Left must be Integer</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Left(text,num_chars)</source>
        <translation>Wrong function syntax. Must be: _Left(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _Right takes 2 arguments</source>
        <translation>Function _Right takes 2 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _Right must be Integer</source>
        <translation>Wrong function syntax. Second argument of _Right must be Integer</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Right(text,num_chars)</source>
        <translation>Wrong function syntax. Must be: _Right(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _Mid takes 3 arguments</source>
        <translation>Function _Mid takes 3 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second and third arguments of _Mid must be Integer</source>
        <translation>Wrong function syntax. Second and third arguments of _Mid must be Integer</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Mid(text,start_num,num_chars)</source>
        <translation>Wrong function syntax. Must be: _Mid(text,start_num,num_chars)</translation>
    </message>
    <message>
        <source>Function _Before takes 2 arguments</source>
        <translation>Function _Before takes 2 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _Before(text,delim_text)</source>
        <translation>Wrong function syntax. Must be: _Before(text,delim_text)</translation>
    </message>
    <message>
        <source>Function _After takes 2 arguments</source>
        <translation>Function _After takes 2 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _After(text,delim_text)</source>
        <translation>Wrong function syntax. Must be: _After(text,delim_text)</translation>
    </message>
    <message>
        <source>Function _LeftN takes 2 arguments</source>
        <translation>Function _LeftN takes 2 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _LeftN must be Integer</source>
        <translation>Wrong function syntax. Second argument of _LeftN must be Integer</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _LeftN(text,num_chars)</source>
        <translation>Wrong function syntax. Must be: _LeftN(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _RightN takes 2 arguments</source>
        <translation>Function _RightN takes 2 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second argument of _RightN must be Integer</source>
        <translation>Wrong function syntax. Second argument of _RightN must be Integer</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _RightN(text,num_chars)</source>
        <translation>Wrong function syntax. Must be: _RightN(text,num_chars)</translation>
    </message>
    <message>
        <source>Function _MidN takes 3 arguments</source>
        <translation>Function _MidN takes 3 arguments</translation>
    </message>
    <message>
        <source>Wrong function syntax. Second and third arguments of _MidN must be Integer</source>
        <translation>Wrong function syntax. Second and third arguments of _MidN must be Integer</translation>
    </message>
    <message>
        <source>Wrong function syntax. Must be: _MidN(text,start_num,num_digits)</source>
        <translation>Wrong function syntax. Must be: _MidN(text,start_num,num_digits)</translation>
    </message>
    <message>
        <source>Wrong function syntax. </source>
        <translation>Wrong function syntax. </translation>
    </message>
    <message>
        <source>Field closing bracket &quot;&gt;&quot; missing</source>
        <translation>Field closing bracket &quot;&gt;&quot; missing</translation>
    </message>
    <message>
        <source>Function starting from symbol &quot;_&quot; has no arguments</source>
        <translation>Function starting from symbol &quot;_&quot; has no arguments</translation>
    </message>
    <message>
        <source>Function %1 is not supported</source>
        <translation>Function %1 is not supported</translation>
    </message>
    <message>
        <source>Closing bracket &quot;)&quot; missing</source>
        <translation>Closing bracket &quot;)&quot; missing</translation>
    </message>
    <message>
        <source>Field &quot;%1&quot; does not exist in Data Source</source>
        <translation>Field &quot;%1&quot; does not exist in Data Source</translation>
    </message>
    <message>
        <source>Syntax error in the source expression<byte value="xd"/>
for &quot;%1&quot; : %2</source>
        <translation>Syntax error in the source expression<byte value="xd"/>
for &quot;%1&quot; : %2</translation>
    </message>
</context>
<context>
    <name>CallRuleDialogs</name>
    <message>
        <source>&quot;%1&quot; is invalid Phone Number or User ID</source>
        <translation>&quot;%1&quot; is invalid Phone Number or User ID</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Your Presence</source>
        <translation>Your Presence</translation>
    </message>
    <message>
        <source>Presence</source>
        <translation>Presence</translation>
    </message>
    <message>
        <source>Sunday</source>
        <translation>Sunday</translation>
    </message>
    <message>
        <source>Monday</source>
        <translation>Monday</translation>
    </message>
    <message>
        <source>Tuesday</source>
        <translation>Tuesday</translation>
    </message>
    <message>
        <source>Wednesday</source>
        <translation>Wednesday</translation>
    </message>
    <message>
        <source>Thursday</source>
        <translation>Thursday</translation>
    </message>
    <message>
        <source>Friday</source>
        <translation>Friday</translation>
    </message>
    <message>
        <source>Saturday</source>
        <translation>Saturday</translation>
    </message>
    <message>
        <source>Days of Week</source>
        <translation>Days of Week</translation>
    </message>
    <message>
        <source>Call Received From...</source>
        <translation>Call Received From...</translation>
    </message>
    <message>
        <source>Phone Number or User ID</source>
        <translation>Phone Number or User ID</translation>
    </message>
    <message>
        <source>Call From</source>
        <translation>Call From</translation>
    </message>
    <message>
        <source>&amp;Add...</source>
        <translation>&amp;Add...</translation>
    </message>
    <message>
        <source>&amp;Modify...</source>
        <translation>&amp;Modify...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>Date Span</source>
        <translation>Date Span</translation>
    </message>
    <message>
        <source>Calls Received</source>
        <translation>Calls Received</translation>
    </message>
    <message>
        <source>From</source>
        <translation>From</translation>
    </message>
    <message>
        <source>To</source>
        <translation>To</translation>
    </message>
    <message>
        <source>The &quot;date from&quot; can not be later than the &quot;date to&quot;!</source>
        <translation>The &quot;date from&quot; can not be later than the &quot;date to&quot;!</translation>
    </message>
    <message>
        <source>OR</source>
        <translation>OR</translation>
    </message>
    <message>
        <source>&amp;More</source>
        <translation>&amp;More</translation>
    </message>
    <message>
        <source>&amp;Less</source>
        <translation>&amp;Less</translation>
    </message>
    <message>
        <source>&quot;Time From&quot; %1 can not be greater than &quot;Time To&quot; %2!<byte value="xd"/>Please, correct time frame.</source>
        <translation>&quot;Time From&quot; %1 can not be greater than &quot;Time To&quot; %2!<byte value="xd"/>Please, correct time frame.</translation>
    </message>
    <message>
        <source>Call Handling Action</source>
        <translation>Call Handling Action</translation>
    </message>
    <message>
        <source>Action Type</source>
        <translation>Action Type</translation>
    </message>
    <message>
        <source>&amp;Forward to</source>
        <translation>&amp;Forward to</translation>
    </message>
    <message>
        <source>Forward to &amp;Voice mail</source>
        <translation>Forward to &amp;Voice mail</translation>
    </message>
    <message>
        <source>&amp;Reject</source>
        <translation>&amp;Reject</translation>
    </message>
    <message>
        <source>You are setting up a call handling rule which will reject calls. <byte value="xd"/>All calls matching this rule will be dropped by the system without notification!</source>
        <translation>You are setting up a call handling rule which will reject calls. <byte value="xd"/>All calls matching this rule will be dropped by the system without notification!</translation>
    </message>
    <message>
        <source>Phone number or extension you entered is invalid!<byte value="xd"/>Valid characters for extension: &quot;0&quot;-&quot;9&quot;, &quot;(&quot;, &quot;)&quot;, &quot;-&quot;, &quot;*&quot;, &quot;#&quot;</source>
        <translation>Phone number or extension you entered is invalid!<byte value="xd"/>Valid characters for extension: &quot;0&quot;-&quot;9&quot;, &quot;(&quot;, &quot;)&quot;, &quot;-&quot;, &quot;*&quot;, &quot;#&quot;</translation>
    </message>
    <message>
        <source>Invalid numeric value!</source>
        <translation>Invalid numeric value!</translation>
    </message>
    <message>
        <source>The value you entered is out of range!<byte value="xd"/>Allowed values are within %1..%2.</source>
        <translation>The value you entered is out of range!<byte value="xd"/>Allowed values are within %1..%2.</translation>
    </message>
    <message>
        <source>Location Rule</source>
        <translation>Location Rule</translation>
    </message>
    <message>
        <source>Office Location</source>
        <translation>Office Location</translation>
    </message>
</context>
<context>
    <name>CallRulesEditor</name>
    <message>
        <source>Call Rule Editor</source>
        <translation>Call Rule Editor</translation>
    </message>
    <message>
        <source>Rule</source>
        <translation>Rule</translation>
    </message>
    <message>
        <source>Check events triggering the rule:</source>
        <translation>Check events triggering the rule:</translation>
    </message>
    <message>
        <source>Check conditions you want to apply to this rule:</source>
        <translation>Check conditions you want to apply to this rule:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>When I am using the phone</source>
        <translation>When I am using the phone</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>Any incoming call</source>
        <translation>Any incoming call</translation>
    </message>
    <message>
        <source>My presence</source>
        <translation>My presence</translation>
    </message>
    <message>
        <source>Call from...</source>
        <translation>Call from...</translation>
    </message>
    <message>
        <source>Date range</source>
        <translation>Date range</translation>
    </message>
    <message>
        <source>Time of the day</source>
        <translation>Time of the day</translation>
    </message>
    <message>
        <source>On days of week</source>
        <translation>On days of week</translation>
    </message>
    <message>
        <source>Holidays</source>
        <translation>Holidays</translation>
    </message>
    <message>
        <source>My location is...</source>
        <translation>My location is...</translation>
    </message>
    <message>
        <source>Incomplete rule specification! <byte value="xd"/>Please, provide values for all marked parameters.</source>
        <translation>Incomplete rule specification! <byte value="xd"/>Please, provide values for all marked parameters.</translation>
    </message>
    <message>
        <source>The rule description has to have at least one event defined!<byte value="xd"/>Please, complete rule description</source>
        <translation>The rule description has to have at least one event defined!<byte value="xd"/>Please, complete rule description</translation>
    </message>
    <message>
        <source>The rule is too long to be stored on the PBX: %1</source>
        <translation>The rule is too long to be stored on the PBX: %1</translation>
    </message>
</context>
<context>
    <name>CallRulesWindow</name>
    <message>
        <source>Show rules for location</source>
        <translation>Show rules for location</translation>
    </message>
    <message>
        <source>&amp;New...</source>
        <translation>&amp;New...</translation>
    </message>
    <message>
        <source>&amp;Modify...</source>
        <translation>&amp;Modify...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>&amp;Up</source>
        <translation>&amp;Up</translation>
    </message>
    <message>
        <source>D&amp;own</source>
        <translation>D&amp;own</translation>
    </message>
    <message>
        <source>Call Handling Rules</source>
        <translation>Call Handling Rules</translation>
    </message>
    <message>
        <source>All Locations</source>
        <translation>All Locations</translation>
    </message>
    <message>
        <source>No description available</source>
        <translation>No description available</translation>
    </message>
    <message>
        <source>You exceeded maximum number (%1) of Call Handling Rules per user!</source>
        <translation>You exceeded maximum number (%1) of Call Handling Rules per user!</translation>
    </message>
    <message>
        <source>New rule</source>
        <translation>New rule</translation>
    </message>
    <message>
        <source>You just changed order of rules that are currently hidden with location filter.<byte value="xd"/>Please check changes in &quot;All Locations&quot; mode!</source>
        <translation>You just changed order of rules that are currently hidden with location filter.<byte value="xd"/>Please check changes in &quot;All Locations&quot; mode!</translation>
    </message>
    <message>
        <source>Unconditional rule &quot;No Answer&quot; in &quot;%1&quot; will prevent conditional rules below it from being executed!<byte value="xd"/>Do you want to proceed and save this rule?</source>
        <translation>Unconditional rule &quot;No Answer&quot; in &quot;%1&quot; will prevent conditional rules below it from being executed!<byte value="xd"/>Do you want to proceed and save this rule?</translation>
    </message>
    <message>
        <source>Changes in QV Groups were detected. Some rules were disabled accordingly.<byte value="xd"/>Please check location related rules before applying changes!</source>
        <translation>Changes in QV Groups were detected. Some rules were disabled accordingly.<byte value="xd"/>Please check location related rules before applying changes!</translation>
    </message>
</context>
<context>
    <name>DCXResident</name>
    <message>
        <source>Cannot connect to DCX: </source>
        <translation>Cannot connect to DCX: </translation>
    </message>
</context>
<context>
    <name>IPDomainUtils</name>
    <message>
        <source>Domain name or IP address is empty</source>
        <translation>Domain name or IP address is empty</translation>
    </message>
    <message>
        <source>Domain name can not start from &quot;.&quot;</source>
        <translation>Domain name can not start from &quot;.&quot;</translation>
    </message>
    <message>
        <source>Domain name can not have 2 dots in the row</source>
        <translation>Domain name can not have 2 dots in the row</translation>
    </message>
    <message>
        <source>Invalid IP address or domain name</source>
        <translation>Invalid IP address or domain name</translation>
    </message>
</context>
<context>
    <name>LogViewCallMediator</name>
    <message>
        <source>Today %s</source>
        <translation>Today %s</translation>
    </message>
</context>
<context>
    <name>RuleDescription</name>
    <message>
        <source>Rule description (click on highlighted value to edit it):</source>
        <translation>Rule description (click on highlighted value to edit it):</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>Apply this rule</source>
        <translation>Apply this rule</translation>
    </message>
    <message>
        <source>And when</source>
        <translation>And when</translation>
    </message>
    <message>
        <source>When</source>
        <translation>When</translation>
    </message>
    <message>
        <source>or %1</source>
        <translation>or %1</translation>
    </message>
    <message>
        <source>and %1</source>
        <translation>and %1</translation>
    </message>
</context>
<context>
    <name>TAddressBookDlg</name>
    <message>
        <source>Address Book: %s</source>
        <translation>Address Book: %s</translation>
    </message>
    <message>
        <source>Import book</source>
        <translation>Import book</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete book/entry</source>
        <translation>Delete book/entry</translation>
    </message>
    <message>
        <source>Books</source>
        <translation>Books</translation>
    </message>
    <message>
        <source>Show/hide book tree</source>
        <translation>Show/hide book tree</translation>
    </message>
    <message>
        <source>Find entry by name</source>
        <translation>Find entry by name</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Address Book</translation>
    </message>
    <message>
        <source>Hide tree</source>
        <translation>Hide tree</translation>
    </message>
    <message>
        <source>There are no entries to show</source>
        <translation>There are no entries to show</translation>
    </message>
    <message>
        <source>Create New Book</source>
        <translation>Create New Book</translation>
    </message>
    <message>
        <source>Select where to create new book</source>
        <translation>Select where to create new book</translation>
    </message>
    <message>
        <source>Please specify a book name. The book name cannot be blank.</source>
        <translation>Please specify a book name. The book name cannot be blank.</translation>
    </message>
    <message>
        <source>A book with this name already exists. Please specify a different name.</source>
        <translation>A book with this name already exists. Please specify a different name.</translation>
    </message>
    <message>
        <source>:</source>
        <translation>:</translation>
    </message>
    <message>
        <source>%s: %d entry</source>
        <translation>%s: %d entry</translation>
    </message>
    <message>
        <source>%s: %d entries</source>
        <translation>%s: %d entries</translation>
    </message>
    <message>
        <source>Create New Entry</source>
        <translation>Create New Entry</translation>
    </message>
    <message>
        <source>Select the address book to place entry</source>
        <translation>Select the address book to place entry</translation>
    </message>
    <message>
        <source>New &amp;Entry</source>
        <translation>New &amp;Entry</translation>
    </message>
    <message>
        <source>New entry</source>
        <translation>New entry</translation>
    </message>
    <message>
        <source>New &amp;Address Book</source>
        <translation>New &amp;Address Book</translation>
    </message>
    <message>
        <source>New address book</source>
        <translation>New address book</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>Edit entry properties</source>
        <translation>Edit entry properties</translation>
    </message>
    <message>
        <source>&amp;Import book</source>
        <translation>&amp;Import book</translation>
    </message>
    <message>
        <source>&amp;Options...</source>
        <translation>&amp;Options...</translation>
    </message>
    <message>
        <source>Options...</source>
        <translation>Options...</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>Send an &amp;Instant Message</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>Send an E-&amp;mail</translation>
    </message>
    <message>
        <source>Rename Book</source>
        <translation>Rename Book</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>Initiate a C&amp;hat</translation>
    </message>
    <message>
        <source>&amp;Buddy</source>
        <translation>&amp;Buddy</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>Send a &amp;Voice mail</translation>
    </message>
    <message>
        <source>Sort...</source>
        <translation>Sort...</translation>
    </message>
    <message>
        <source>Shown Properties...</source>
        <translation>Shown Properties...</translation>
    </message>
    <message>
        <source>Sort by &amp;First Name</source>
        <translation>Sort by &amp;First Name</translation>
    </message>
    <message>
        <source>Sort by &amp;Last Name</source>
        <translation>Sort by &amp;Last Name</translation>
    </message>
    <message>
        <source>Sort by F&amp;ull Name</source>
        <translation>Sort by F&amp;ull Name</translation>
    </message>
    <message>
        <source>Change A&amp;lert</source>
        <translation>Change A&amp;lert</translation>
    </message>
    <message>
        <source>Cancel Al&amp;ert</source>
        <translation>Cancel Al&amp;ert</translation>
    </message>
    <message>
        <source>Con&amp;ference</source>
        <translation>Con&amp;ference</translation>
    </message>
    <message>
        <source>Make a &amp;Call</source>
        <translation>Make a &amp;Call</translation>
    </message>
    <message>
        <source>New book</source>
        <translation>New book</translation>
    </message>
    <message>
        <source>Cannot rename the address book. An address book with the name you specified already exists. Please specify a different name.</source>
        <translation>Cannot rename the address book. An address book with the name you specified already exists. Please specify a different name.</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete all the entries and sub directories in the %s?</source>
        <translation>Are you sure you want to permanently delete all the entries and sub directories in the %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete %s?</source>
        <translation>Are you sure you want to permanently delete %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the selected entry?</source>
        <translation>Are you sure you want to permanently delete the selected entry?</translation>
    </message>
    <message>
        <source>Are you sure you want to move %s?</source>
        <translation>Are you sure you want to move %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to move this entry?</source>
        <translation>Are you sure you want to move this entry?</translation>
    </message>
</context>
<context>
    <name>TAddressBookEntryDlg</name>
    <message>
        <source>Entry Information</source>
        <translation>Entry Information</translation>
    </message>
    <message>
        <source>Full Name</source>
        <translation>Full Name</translation>
    </message>
    <message>
        <source>Company Name</source>
        <translation>Company Name</translation>
    </message>
    <message>
        <source>Business Phone</source>
        <translation>Business Phone</translation>
    </message>
    <message>
        <source>Mobile Phone</source>
        <translation>Mobile Phone</translation>
    </message>
    <message>
        <source>Home Phone</source>
        <translation>Home Phone</translation>
    </message>
    <message>
        <source>SIP Address</source>
        <translation>SIP Address</translation>
    </message>
    <message>
        <source>Fax Number</source>
        <translation>Fax Number</translation>
    </message>
    <message>
        <source>E-mail</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>E-mail 2</source>
        <translation>E-mail 2</translation>
    </message>
    <message>
        <source>First Entry</source>
        <translation>First Entry</translation>
    </message>
    <message>
        <source>Previous Entry</source>
        <translation>Previous Entry</translation>
    </message>
    <message>
        <source>Last Entry</source>
        <translation>Last Entry</translation>
    </message>
    <message>
        <source>Next Entry</source>
        <translation>Next Entry</translation>
    </message>
    <message>
        <source>&lt;&lt;</source>
        <translation>&lt;&lt;</translation>
    </message>
    <message>
        <source>Previous entry</source>
        <translation>Previous entry</translation>
    </message>
    <message>
        <source>&gt;&gt;</source>
        <translation>&gt;&gt;</translation>
    </message>
    <message>
        <source>Next entry</source>
        <translation>Next entry</translation>
    </message>
    <message>
        <source>New</source>
        <translation>New</translation>
    </message>
    <message>
        <source>New entry</source>
        <translation>New entry</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Delete entry</source>
        <translation>Delete entry</translation>
    </message>
    <message>
        <source>Search by name</source>
        <translation>Search by name</translation>
    </message>
    <message>
        <source>&amp;Save and Close</source>
        <translation>&amp;Save and Close</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Close</translation>
    </message>
    <message>
        <source>%d of %d</source>
        <translation>%d of %d</translation>
    </message>
    <message>
        <source>%s (read only)</source>
        <translation>%s (read only)</translation>
    </message>
    <message>
        <source>%s (QV Directory Entry)</source>
        <translation>%s (QV Directory Entry)</translation>
    </message>
    <message>
        <source>Do you want to save your changes?</source>
        <translation>Do you want to save your changes?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the selected entry?</source>
        <translation>Are you sure you want to permanently delete the selected entry?</translation>
    </message>
</context>
<context>
    <name>TAddressBookSettingsForm</name>
    <message>
        <source>Address Book Settings</source>
        <translation>Address Book Settings</translation>
    </message>
    <message>
        <source>Confirmations</source>
        <translation>Confirmations</translation>
    </message>
    <message>
        <source>Delete entry</source>
        <translation>Delete entry</translation>
    </message>
    <message>
        <source>Delete book</source>
        <translation>Delete book</translation>
    </message>
    <message>
        <source>Delete empty book</source>
        <translation>Delete empty book</translation>
    </message>
    <message>
        <source>Move entry</source>
        <translation>Move entry</translation>
    </message>
    <message>
        <source>Move book</source>
        <translation>Move book</translation>
    </message>
    <message>
        <source>Appearance</source>
        <translation>Appearance</translation>
    </message>
    <message>
        <source>Always on top</source>
        <translation>Always on top</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>Storage</translation>
    </message>
    <message>
        <source>Select...</source>
        <translation>Select...</translation>
    </message>
    <message>
        <source>Save as...</source>
        <translation>Save as...</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Shown entry properties</source>
        <translation>Shown entry properties</translation>
    </message>
    <message>
        <source>Default...</source>
        <translation>Default...</translation>
    </message>
    <message>
        <source>Shown Entry Properties</source>
        <translation>Shown Entry Properties</translation>
    </message>
    <message>
        <source>&amp;Sort entries by</source>
        <translation>&amp;Sort entries by</translation>
    </message>
    <message>
        <source>&amp;Then by</source>
        <translation>&amp;Then by</translation>
    </message>
    <message>
        <source>Then &amp;by</source>
        <translation>Then &amp;by</translation>
    </message>
    <message>
        <source>Sort order</source>
        <translation>Sort order</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>File name you entered is not valid. Please correct it and try again.</source>
        <translation>File name you entered is not valid. Please correct it and try again.</translation>
    </message>
    <message>
        <source>The "%s" is already used as address book by other users. Do you want to share it?</source>
        <translation>The "%s" is already used as address book by other users. Do you want to share it?</translation>
    </message>
    <message>
        <source>The file "%s" already exists. Do you want to overwrite it?</source>
        <translation>The file "%s" already exists. Do you want to overwrite it?</translation>
    </message>
    <message>
        <source>The file "%s" already exists. Do you want to use it?</source>
        <translation>The file "%s" already exists. Do you want to use it?</translation>
    </message>
    <message>
        <source>Unknown error encountered during address book save</source>
        <translation>Unknown error encountered during address book save</translation>
    </message>
    <message>
        <source>Cannot use "%s" as address book. It might be opened by another application. Close all other applications and try to select address book again.</source>
        <translation>Cannot use "%s" as address book. It might be opened by another application. Close all other applications and try to select address book again.</translation>
    </message>
    <message>
        <source>Address book (*%s)</source>
        <translation>Address book (*%s)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>All files (*.*)</translation>
    </message>
    <message>
        <source>Do you want to change the properties of the entry shown to the default settings?</source>
        <translation>Do you want to change the properties of the entry shown to the default settings?</translation>
    </message>
</context>
<context>
    <name>TSortByPropFrame</name>
    <message>
        <source>Ascending</source>
        <translation>Ascending</translation>
    </message>
    <message>
        <source>Descending</source>
        <translation>Descending</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(none)</translation>
    </message>
</context>
<context>
    <name>TAddressBookServices</name>
    <message>
        <source>The buddy list is too large to be kept on the server</source>
        <translation>The buddy list is too large to be kept on the server</translation>
    </message>
</context>
<context>
    <name>TBuddies</name>
    <message>
        <source>You are not allowed to have more than %d buddies</source>
        <translation>You are not allowed to have more than %d buddies</translation>
    </message>
    <message>
        <source>Unable to add buddy</source>
        <translation>Unable to add buddy</translation>
    </message>
    <message>
        <source>Unable to delete buddy</source>
        <translation>Unable to delete buddy</translation>
    </message>
</context>
<context>
    <name>TBuddyListFrame</name>
    <message>
        <source>Make a &amp;Call</source>
        <translation>Make a &amp;Call</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>Initiate a C&amp;hat</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>Send an &amp;Instant Message</translation>
    </message>
    <message>
        <source>Con&amp;ference</source>
        <translation>Con&amp;ference</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>Send an E-&amp;mail</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>Send a &amp;Voice mail</translation>
    </message>
    <message>
        <source>Change A&amp;lert</source>
        <translation>Change A&amp;lert</translation>
    </message>
    <message>
        <source>Cancel Al&amp;ert</source>
        <translation>Cancel Al&amp;ert</translation>
    </message>
    <message>
        <source>Create a &amp;Group</source>
        <translation>Create a &amp;Group</translation>
    </message>
    <message>
        <source>&amp;Rename Group</source>
        <translation>&amp;Rename Group</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>New book</source>
        <translation>New book</translation>
    </message>
    <message>
        <source>Cannot rename the address book. An address book with the name you specified already exists. Please specify a different name.</source>
        <translation>Cannot rename the address book. An address book with the name you specified already exists. Please specify a different name.</translation>
    </message>
    <message>
        <source> Buddies</source>
        <translation> Buddies</translation>
    </message>
    <message>
        <source>Updating...</source>
        <translation>Updating...</translation>
    </message>
</context>
<context>
    <name>BoundState</name>
    <message>
        <source>Bind</source>
        <translation>Bind</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>Contact</translation>
    </message>
    <message>
        <source>Internal</source>
        <translation>Internal</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Bind %s failed</source>
        <translation>Bind %s failed</translation>
    </message>
    <message>
        <source>Bind failed: unknown user</source>
        <translation>Bind failed: unknown user</translation>
    </message>
    <message>
        <source>Invalid device ID: %s</source>
        <translation>Invalid device ID: %s</translation>
    </message>
    <message>
        <source>Device %s out of service</source>
        <translation>Device %s out of service</translation>
    </message>
    <message>
        <source>User has no contact %s</source>
        <translation>User has no contact %s</translation>
    </message>
    <message>
        <source>Bad contact ID (%s) in the request</source>
        <translation>Bad contact ID (%s) in the request</translation>
    </message>
    <message>
        <source>External contact binding is not supported</source>
        <translation>External contact binding is not supported</translation>
    </message>
    <message>
        <source>The owner has prohibited you from binding to device %s</source>
        <translation>The owner has prohibited you from binding to device %s</translation>
    </message>
    <message>
        <source>In order to bind, the QVOR and the bound device must have the same location selection</source>
        <translation>In order to bind, the QVOR and the bound device must have the same location selection</translation>
    </message>
    <message>
        <source>Softphone</source>
        <translation>Softphone</translation>
    </message>
    <message>
        <source>Unable to cancel binding</source>
        <translation>Unable to cancel binding</translation>
    </message>
    <message>
        <source>Unable to cancel bind by call request</source>
        <translation>Unable to cancel bind by call request</translation>
    </message>
    <message>
        <source>The device you are currently bound to is now active.</source>
        <translation>The device you are currently bound to is now active.</translation>
    </message>
    <message>
        <source>The device you are currently bound to is no longer active!<byte value="xd"/>
Please contact your system administrator.</source>
        <translation>The device you are currently bound to is no longer active!<byte value="xd"/>
Please contact your system administrator.</translation>
    </message>
</context>
<context>
    <name>CallHandlingCondition</name>
    <message>
        <source>after %1 second(s)</source>
        <translation>after %1 second(s)</translation>
    </message>
    <message>
        <source>No Answer Action</source>
        <translation>No Answer Action</translation>
    </message>
    <message>
        <source>Time out in seconds:</source>
        <translation>Time out in seconds:</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>%1 incoming call(s)</source>
        <translation>%1 incoming call(s)</translation>
    </message>
    <message>
        <source>Call Waiting Action</source>
        <translation>Call Waiting Action</translation>
    </message>
    <message>
        <source>Number of calls:</source>
        <translation>Number of calls:</translation>
    </message>
    <message>
        <source>Forward to </source>
        <translation>Forward to </translation>
    </message>
    <message>
        <source>Forward to Voice mail</source>
        <translation>Forward to Voice mail</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Reject</translation>
    </message>
    <message>
        <source>when I am using the phone</source>
        <translation>when I am using the phone</translation>
    </message>
    <message>
        <source>when no answer &amp;After (please, specify) seconds&amp;</source>
        <translation>when no answer &amp;After (please, specify) seconds&amp;</translation>
    </message>
    <message>
        <source>for any incoming call</source>
        <translation>for any incoming call</translation>
    </message>
    <message>
        <source>my presence is &amp;Please, specify&amp;</source>
        <translation>my presence is &amp;Please, specify&amp;</translation>
    </message>
    <message>
        <source>call is from &amp;Please, specify&amp;</source>
        <translation>call is from &amp;Please, specify&amp;</translation>
    </message>
    <message>
        <source>&amp;In Specific date span&amp;</source>
        <translation>&amp;In Specific date span&amp;</translation>
    </message>
    <message>
        <source>&amp;Within specific time frame&amp;</source>
        <translation>&amp;Within specific time frame&amp;</translation>
    </message>
    <message>
        <source>on &amp;Specific Days&amp;</source>
        <translation>on &amp;Specific Days&amp;</translation>
    </message>
    <message>
        <source>holidays</source>
        <translation>holidays</translation>
    </message>
    <message>
        <source>my location is &amp;Please, specify&amp;</source>
        <translation>my location is &amp;Please, specify&amp;</translation>
    </message>
    <message>
        <source>&amp;Select specific action&amp;</source>
        <translation>&amp;Select specific action&amp;</translation>
    </message>
</context>
<context>
    <name>CallRule</name>
    <message>
        <source>Rule &quot;%1&quot; has incorrect version!<byte value="xd"/>Would you like to drop this rule?</source>
        <translation>Rule &quot;%1&quot; has incorrect version!<byte value="xd"/>Would you like to drop this rule?</translation>
    </message>
    <message>
        <source>Rule &quot;%1&quot; can not be restored from DB (corrupted rule format)!<byte value="xd"/>Would you like to drop this rule?</source>
        <translation>Rule &quot;%1&quot; can not be restored from DB (corrupted rule format)!<byte value="xd"/>Would you like to drop this rule?</translation>
    </message>
    <message>
        <source>Rule &quot;%1&quot; was not saved: one of its values can not be stored in a rule (a double quote, or a blank, comma or double quote in a caller&apos;s number).</source>
        <translation>Rule &quot;%1&quot; was not saved: one of its values can not be stored in a rule (a double quote, or a blank, comma or double quote in a caller&apos;s number).</translation>
    </message>
    <message>
        <source>DB error occurred on GetUserCallHandlingRuleList<byte value="xd"/>
%1</source>
        <translation>DB error occurred on GetUserCallHandlingRuleList<byte value="xd"/>
%1</translation>
    </message>
    <message>
        <source>DB error occurred on GetUserCallHandlingRuleList</source>
        <translation>DB error occurred on GetUserCallHandlingRuleList</translation>
    </message>
    <message>
        <source>DB error occured on DeleteCallHandlingRule</source>
        <translation>DB error occured on DeleteCallHandlingRule</translation>
    </message>
    <message>
        <source>DB error occured on AddCallHandlingRule</source>
        <translation>DB error occured on AddCallHandlingRule</translation>
    </message>
    <message>
        <source>DB error occured on SetCallHandlingRule</source>
        <translation>DB error occured on SetCallHandlingRule</translation>
    </message>
    <message>
        <source>Rule &quot;%1&quot; was not saved: %2</source>
        <translation>Rule &quot;%1&quot; was not saved: %2</translation>
    </message>
    <message>
        <source>its name takes %1 bytes, and at most %2 can be stored.</source>
        <translation>its name takes %1 bytes, and at most %2 can be stored.</translation>
    </message>
    <message>
        <source>its description takes %1 bytes, and at most %2 can be stored. Please remove some of its values.</source>
        <translation>its description takes %1 bytes, and at most %2 can be stored. Please remove some of its values.</translation>
    </message>
    <message>
        <source>its forwarding destination takes %1 bytes, and at most %2 can be stored.</source>
        <translation>its forwarding destination takes %1 bytes, and at most %2 can be stored.</translation>
    </message>
</context>
<context>
    <name>CallRuleValues</name>
    <message>
        <source>from </source>
        <translation>from </translation>
    </message>
    <message>
        <source> to </source>
        <translation> to </translation>
    </message>
</context>
<context>
    <name>ChangePassword</name>
    <message>
        <source>The password should contain at least %1 symbols</source>
        <translation>The password should contain at least %1 symbols</translation>
    </message>
    <message>
        <source>The password you typed contains invalid characters. Only allowed characters are %1</source>
        <translation>The password you typed contains invalid characters. Only allowed characters are %1</translation>
    </message>
    <message>
        <source>The passwords you typed do not match. Type the new password in both text boxes.</source>
        <translation>The passwords you typed do not match. Type the new password in both text boxes.</translation>
    </message>
    <message>
        <source>letters and digits</source>
        <translation>letters and digits</translation>
    </message>
    <message>
        <source>Unable to connect to the QV system</source>
        <translation>Unable to connect to the QV system</translation>
    </message>
    <message>
        <source>password has been successfully changed.</source>
        <translation>password has been successfully changed.</translation>
    </message>
    <message>
        <source>The current password you entered is not correct. Please try again</source>
        <translation>The current password you entered is not correct. Please try again</translation>
    </message>
    <message>
        <source>The password you entered contains invalid characters %1.</source>
        <translation>The password you entered contains invalid characters %1.</translation>
    </message>
    <message>
        <source>Your password is too short. Your password must be at least %1 symbols in length</source>
        <translation>Your password is too short. Your password must be at least %1 symbols in length</translation>
    </message>
    <message>
        <source>Your password is too long. Your password must be less than %1 symbols in length</source>
        <translation>Your password is too long. Your password must be less than %1 symbols in length</translation>
    </message>
    <message>
        <source>The new password you entered does not differ from your current password. Please choose another password.</source>
        <translation>The new password you entered does not differ from your current password. Please choose another password.</translation>
    </message>
    <message>
        <source>The new password you entered matches your extension. Please choose another password.</source>
        <translation>The new password you entered matches your extension. Please choose another password.</translation>
    </message>
    <message>
        <source>The password you entered contains duplicated digits &quot;%1&quot;.</source>
        <translation>The password you entered contains duplicated digits &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>Your password contains symbol &quot;%1&quot;. Your password must contain digits only.</source>
        <translation>Your password contains symbol &quot;%1&quot;. Your password must contain digits only.</translation>
    </message>
    <message>
        <source>Change password: %1</source>
        <translation>Change password: %1</translation>
    </message>
</context>
<context>
    <name>ClientConnect</name>
    <message>
        <source>You are currently logged in using another instance of the QVOR.<byte value="xd"/>
<byte value="xd"/>
Would you like to log out of that instance and log in using this QVOR?</source>
        <translation>You are currently logged in using another instance of the QVOR.<byte value="xd"/>
<byte value="xd"/>
Would you like to log out of that instance and log in using this QVOR?</translation>
    </message>
    <message>
        <source>You must change your password. You cannot login until you change it.</source>
        <translation>You must change your password. You cannot login until you change it.</translation>
    </message>
    <message>
        <source>Your password has expired. Do you want to change it now?</source>
        <translation>Your password has expired. Do you want to change it now?</translation>
    </message>
</context>
<context>
    <name>ClientPresenceCommon</name>
    <message>
        <source>Logged Out</source>
        <translation>Logged Out</translation>
    </message>
    <message>
        <source>Available</source>
        <translation>Available</translation>
    </message>
    <message>
        <source>Not Available</source>
        <translation>Not Available</translation>
    </message>
    <message>
        <source>Busy</source>
        <translation>Busy</translation>
    </message>
    <message>
        <source>At Lunch</source>
        <translation>At Lunch</translation>
    </message>
    <message>
        <source>In a Meeting</source>
        <translation>In a Meeting</translation>
    </message>
    <message>
        <source>Be Right Back</source>
        <translation>Be Right Back</translation>
    </message>
    <message>
        <source>Appear Offline</source>
        <translation>Appear Offline</translation>
    </message>
    <message>
        <source>Wrap Up</source>
        <translation>Wrap Up</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>On the Phone</source>
        <translation>On the Phone</translation>
    </message>
    <message>
        <source>Offline</source>
        <translation>Offline</translation>
    </message>
    <message>
        <source>Not allowed to view presence</source>
        <translation>Not allowed to view presence</translation>
    </message>
</context>
<context>
    <name>ClientState</name>
    <message>
        <source>A chat session is still active. Do you want to close this session and continue exiting the program?</source>
        <translation>A chat session is still active. Do you want to close this session and continue exiting the program?</translation>
    </message>
    <message>
        <source>%d chat sessions are still active. Do you want to close these sessions and continue to log out?</source>
        <translation>%d chat sessions are still active. Do you want to close these sessions and continue to log out?</translation>
    </message>
    <message>
        <source>Failed to send user role information. Please try again.</source>
        <translation>Failed to send user role information. Please try again.</translation>
    </message>
    <message>
        <source>Failed to send location information. Please try again.</source>
        <translation>Failed to send location information. Please try again.</translation>
    </message>
    <message>
        <source>Unknown UI_NS_User notification</source>
        <translation>Unknown UI_NS_User notification</translation>
    </message>
    <message>
        <source>Unknown UI_NS_Device notification</source>
        <translation>Unknown UI_NS_Device notification</translation>
    </message>
    <message>
        <source>The device bound by your QVOR has been deleted by an Administrator and is no longer available.</source>
        <translation>The device bound by your QVOR has been deleted by an Administrator and is no longer available.</translation>
    </message>
    <message>
        <source>The system is going to shutdown and will not accept new calls.</source>
        <translation>The system is going to shutdown and will not accept new calls.</translation>
    </message>
    <message>
        <source>All voicemail or automated attendant ports are in use.</source>
        <translation>All voicemail or automated attendant ports are in use.</translation>
    </message>
    <message>
        <source>You are not authorized to make this call.</source>
        <translation>You are not authorized to make this call.</translation>
    </message>
    <message>
        <source>Your call was rejected by the recipient.</source>
        <translation>Your call was rejected by the recipient.</translation>
    </message>
    <message>
        <source>This user cannot be reached.</source>
        <translation>This user cannot be reached.</translation>
    </message>
    <message>
        <source>Third party command rejected<byte value="xd"/>
Reject cause: %s</source>
        <translation>Third party command rejected<byte value="xd"/>
Reject cause: %s</translation>
    </message>
    <message>
        <source>All system resources are currently in use.Please try your call again later.</source>
        <translation>All system resources are currently in use.Please try your call again later.</translation>
    </message>
    <message>
        <source>All calls must be answered or on hold before you can initiate another call.</source>
        <translation>All calls must be answered or on hold before you can initiate another call.</translation>
    </message>
    <message>
        <source>This call cannot be completed. Please contact your System Administrator.</source>
        <translation>This call cannot be completed. Please contact your System Administrator.</translation>
    </message>
    <message>
        <source>Recipient not found: %s</source>
        <translation>Recipient not found: %s</translation>
    </message>
    <message>
        <source>You cannot place a call to yourself</source>
        <translation>You cannot place a call to yourself</translation>
    </message>
    <message>
        <source>Command rejected</source>
        <translation>Command rejected</translation>
    </message>
    <message>
        <source>This command cannot be completed. Please contact your System Administrator.</source>
        <translation>This command cannot be completed. Please contact your System Administrator.</translation>
    </message>
    <message>
        <source>Third party command rejected<byte value="xd"/>
Reject type: %s</source>
        <translation>Third party command rejected<byte value="xd"/>
Reject type: %s</translation>
    </message>
    <message>
        <source>Unknown client notification %s</source>
        <translation>Unknown client notification %s</translation>
    </message>
</context>
<context>
    <name>INeighbourCalls</name>
    <message>
        <source>Bind to...</source>
        <translation>Bind to...</translation>
    </message>
    <message>
        <source>Unknown service</source>
        <translation>Unknown service</translation>
    </message>
</context>
<context>
    <name>LogCall</name>
    <message>
        <source>Type</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>Direction</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>Number</source>
        <translation>Number</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duration</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notes</translation>
    </message>
    <message>
        <source>Voice</source>
        <translation>Voice</translation>
    </message>
    <message>
        <source>Chat</source>
        <translation>Chat</translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation>Outgoing</translation>
    </message>
    <message>
        <source>Incoming</source>
        <translation>Incoming</translation>
    </message>
</context>
<context>
    <name>LoginProcedure</name>
    <message>
        <source>You are already logged into the QV system from another instance of the QVOR running on this computer</source>
        <translation>You are already logged into the QV system from another instance of the QVOR running on this computer</translation>
    </message>
    <message>
        <source>Login attempt failed. Please try again.</source>
        <translation>Login attempt failed. Please try again.</translation>
    </message>
    <message>
        <source>Invalid login name. Please correct it and try again.</source>
        <translation>Invalid login name. Please correct it and try again.</translation>
    </message>
    <message>
        <source>Invalid password. Please correct it and try again.</source>
        <translation>Invalid password. Please correct it and try again.</translation>
    </message>
    <message>
        <source>An administrator has blocked your ability to use the QVOR. Please contact your administrator.</source>
        <translation>An administrator has blocked your ability to use the QVOR. Please contact your administrator.</translation>
    </message>
    <message>
        <source>You are not allowed to login into a non-home QV node</source>
        <translation>You are not allowed to login into a non-home QV node</translation>
    </message>
    <message>
        <source>The QV system did not answer the login request. Please check network connectivity and try again.</source>
        <translation>The QV system did not answer the login request. Please check network connectivity and try again.</translation>
    </message>
</context>
<context>
    <name>MessageDialogs</name>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>Confirm</translation>
    </message>
    <message>
        <source>&amp;All</source>
        <translation>&amp;All</translation>
    </message>
</context>
<context>
    <name>PresenceAlerts</name>
    <message>
        <source>%s is now %s<byte value="xd"/>
%s</source>
        <translation>%s is now %s<byte value="xd"/>
%s</translation>
    </message>
</context>
<context>
    <name>QVEntityPresenceAlert</name>
    <message>
        <source>Call</source>
        <translation>Call</translation>
    </message>
    <message>
        <source>Send IM</source>
        <translation>Send IM</translation>
    </message>
</context>
<context>
    <name>TCaptureVMInterface</name>
    <message>
        <source>To...</source>
        <translation>To...</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>Record</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Urgent</source>
        <translation>Urgent</translation>
    </message>
    <message>
        <source>Private</source>
        <translation>Private</translation>
    </message>
    <message>
        <source>Send</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Send to...</source>
        <translation>Send to...</translation>
    </message>
    <message>
        <source>Reply to...</source>
        <translation>Reply to...</translation>
    </message>
    <message>
        <source>Forward to...</source>
        <translation>Forward to...</translation>
    </message>
    <message>
        <source>Unable to open sound capture device (%s). It might be opened by another application.</source>
        <translation>Unable to open sound capture device (%s). It might be opened by another application.</translation>
    </message>
    <message>
        <source>No sound capture device was found. Connect a microphone to record.</source>
        <translation>No sound capture device was found. Connect a microphone to record.</translation>
    </message>
    <message>
        <source>Unable to play recorded voice mail: %s</source>
        <translation>Unable to play recorded voice mail: %s</translation>
    </message>
</context>
<context>
    <name>TListViewHelper</name>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
</context>
<context>
    <name>TPresenceAlertView</name>
    <message>
        <source> Notify me when buddy is </source>
        <translation> Notify me when buddy is </translation>
    </message>
    <message>
        <source> Notify me by </source>
        <translation> Notify me by </translation>
    </message>
    <message>
        <source>Showing the Presence Alert &amp;window</source>
        <translation>Showing the Presence Alert &amp;window</translation>
    </message>
    <message>
        <source>&amp;Playing sound</source>
        <translation>&amp;Playing sound</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Browse</translation>
    </message>
    <message>
        <source>&amp;Save this alert</source>
        <translation>&amp;Save this alert</translation>
    </message>
    <message>
        <source>Preview</source>
        <translation>Preview</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source> Notify me when %1 is </source>
        <translation> Notify me when %1 is </translation>
    </message>
    <message>
        <source>Browse for sound</source>
        <translation>Browse for sound</translation>
    </message>
    <message>
        <source>Sounds (*.wav);;All files (*.*)</source>
        <translation>Sounds (*.wav);;All files (*.*)</translation>
    </message>
    <message>
        <source>Please specify at least one presence.</source>
        <translation>Please specify at least one presence.</translation>
    </message>
    <message>
        <source>Please define how to notify you: with alert window and/or with a sound.</source>
        <translation>Please define how to notify you: with alert window and/or with a sound.</translation>
    </message>
</context>
<context>
    <name>ProfileFile</name>
    <message>
        <source>Unable to write to %s</source>
        <translation>Unable to write to %s</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Call handling rules %s</source>
        <translation>Call handling rules %s</translation>
    </message>
    <message>
        <source>active</source>
        <translation>active</translation>
    </message>
    <message>
        <source>inactive</source>
        <translation>inactive</translation>
    </message>
    <message>
        <source>Bind to...</source>
        <translation>Bind to...</translation>
    </message>
</context>
<context>
    <name>QVUserGlobals</name>
    <message>
        <source>Problems encountered during %1 window creation:<byte value="xd"/>
%2<byte value="xd"/>
Please restart QVOR User</source>
        <translation>Problems encountered during %1 window creation:<byte value="xd"/>
%2<byte value="xd"/>
Please restart QVOR User</translation>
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
        <translation>day</translation>
    </message>
    <message>
        <source>days</source>
        <translation>days</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>hour</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>hours</translation>
    </message>
    <message>
        <source>minute</source>
        <translation>minute</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>minutes</translation>
    </message>
    <message>
        <source>second</source>
        <translation>second</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>seconds</translation>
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
        <translation>No,&quot;1 %1&quot;,&quot;3 %2&quot;,&quot;5 %2&quot;,&quot;10 %2&quot;,&quot;15 %2&quot;,&quot;30 %2&quot;,&quot;1 %3&quot;,&quot;5 %4&quot;,&quot;10 %4&quot;</translation>
    </message>
    <message>
        <source>QVOR default</source>
        <translation>QVOR default</translation>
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
        <translation>Could not find section </translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid boolean value</source>
        <translation>&apos;%1&apos; is not a valid boolean value</translation>
    </message>
    <message>
        <source>&apos;&quot;&apos; was expected</source>
        <translation>&apos;&quot;&apos; was expected</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a valid integer value</source>
        <translation>&apos;%1&apos; is not a valid integer value</translation>
    </message>
    <message>
        <source>&quot;(&quot; expected</source>
        <translation>&quot;(&quot; expected</translation>
    </message>
    <message>
        <source>&quot;)&quot; expected</source>
        <translation>&quot;)&quot; expected</translation>
    </message>
    <message>
        <source>Unknown condition/trigger</source>
        <translation>Unknown condition/trigger</translation>
    </message>
    <message>
        <source>Section name was expected but not found</source>
        <translation>Section name was expected but not found</translation>
    </message>
    <message>
        <source>Error occured while reading a rule from DB!<byte value="xd"/>
%1</source>
        <translation>Error occured while reading a rule from DB!<byte value="xd"/>
%1</translation>
    </message>
</context>
<context>
    <name>Services</name>
    <message>
        <source>Unknown service</source>
        <translation>Unknown service</translation>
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
        <translation>Answer</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Reject</translation>
    </message>
</context>
<context>
    <name>Sessions_Base</name>
    <message>
        <source>Encryption turned off by far end</source>
        <translation>Encryption turned off by far end</translation>
    </message>
    <message>
        <source>Idle</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>Dialing</source>
        <translation>Dialing</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Ringing</source>
        <translation>Ringing</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>On Hold</source>
        <translation>On Hold</translation>
    </message>
</context>
<context>
    <name>Sessions_Chat</name>
    <message>
        <source>Incoming chat invitation from %1</source>
        <translation>Incoming chat invitation from %1</translation>
    </message>
    <message>
        <source>Unable to establish a connection</source>
        <translation>Unable to establish a connection</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Chat invitation</source>
        <translation>Chat invitation</translation>
    </message>
    <message>
        <source>%1 [%2]</source>
        <translation>%1 [%2]</translation>
    </message>
    <message>
        <source>Unable to reach user %1</source>
        <translation>Unable to reach user %1</translation>
    </message>
    <message>
        <source>Unable to close session</source>
        <translation>Unable to close session</translation>
    </message>
</context>
<context>
    <name>Sessions_Voice</name>
    <message>
        <source>Cannot place a call. The device is busy</source>
        <translation>Cannot place a call. The device is busy</translation>
    </message>
    <message>
        <source>Answer the incoming call to initiate the outgoing %1</source>
        <translation>Answer the incoming call to initiate the outgoing %1</translation>
    </message>
    <message>
        <source>Incoming call from %1</source>
        <translation>Incoming call from %1</translation>
    </message>
    <message>
        <source>Lift the handset to answer.</source>
        <translation>Lift the handset to answer.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1 voicemail</source>
        <translation>%1 voicemail</translation>
    </message>
    <message>
        <source>%1 (to voicemail)</source>
        <translation>%1 (to voicemail)</translation>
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
        <translation>QVOR Softphone configuration broken</translation>
    </message>
    <message>
        <source>QVOR Softphone SIP registration failed</source>
        <translation>QVOR Softphone SIP registration failed</translation>
    </message>
    <message>
        <source>QVOR Softphone network failure</source>
        <translation>QVOR Softphone network failure</translation>
    </message>
    <message>
        <source>QVOR Softphone cannot communicate with audio device driver.<byte value="xd"/>
<byte value="xd"/>
Please reboot your PC.<byte value="xd"/>
If the problem persists contact your Administrator.</source>
        <translation>QVOR Softphone cannot communicate with audio device driver.<byte value="xd"/>
<byte value="xd"/>
Please reboot your PC.<byte value="xd"/>
If the problem persists contact your Administrator.</translation>
    </message>
    <message>
        <source>QVOR Softphone internal error.</source>
        <translation>QVOR Softphone internal error.</translation>
    </message>
    <message>
        <source>You can only have one QVOR instance bound to the Internal Softphone</source>
        <translation>You can only have one QVOR instance bound to the Internal Softphone</translation>
    </message>
    <message>
        <source>Invalid address: %s</source>
        <translation>Invalid address: %s</translation>
    </message>
    <message>
        <source>This destination does not support encryption</source>
        <translation>This destination does not support encryption</translation>
    </message>
</context>
<context>
    <name>TAboutBox</name>
    <message>
        <source>About %1</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>Kovrin</source>
        <translation>Kovrin</translation>
    </message>
    <message>
        <source>Client User Interface</source>
        <translation>Client User Interface</translation>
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
        <translation>Bind A Phone</translation>
    </message>
    <message>
        <source>Bind &amp;device by ID</source>
        <translation>Bind &amp;device by ID</translation>
    </message>
    <message>
        <source>Bind registered &amp;contact</source>
        <translation>Bind registered &amp;contact</translation>
    </message>
    <message>
        <source>Bind by a call &amp;from the device</source>
        <translation>Bind by a call &amp;from the device</translation>
    </message>
    <message>
        <source>Bind to internal &amp;Softphone</source>
        <translation>Bind to internal &amp;Softphone</translation>
    </message>
    <message>
        <source>Bind &amp;recent</source>
        <translation>Bind &amp;recent</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>Device ID</translation>
    </message>
    <message>
        <source>Contact List</source>
        <translation>Contact List</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>&lt;  &amp;Back</source>
        <translation>&lt;  &amp;Back</translation>
    </message>
    <message>
        <source>&amp;Next  &gt;</source>
        <translation>&amp;Next  &gt;</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>&amp;Finish</source>
        <translation>&amp;Finish</translation>
    </message>
    <message>
        <source>Currently bound to %s</source>
        <translation>Currently bound to %s</translation>
    </message>
    <message>
        <source>To initiate a call, you must first bind your QVOR to a device</source>
        <translation>To initiate a call, you must first bind your QVOR to a device</translation>
    </message>
    <message>
        <source>The contact list is empty</source>
        <translation>The contact list is empty</translation>
    </message>
    <message>
        <source>Unable to retrieve contact list. Please try again.</source>
        <translation>Unable to retrieve contact list. Please try again.</translation>
    </message>
    <message>
        <source>%s has not been bound</source>
        <translation>%s has not been bound</translation>
    </message>
    <message>
        <source>Softphone</source>
        <translation>Softphone</translation>
    </message>
    <message>
        <source>%s has been successfully bound</source>
        <translation>%s has been successfully bound</translation>
    </message>
    <message>
        <source>Trying to get new binding address. Please wait...</source>
        <translation>Trying to get new binding address. Please wait...</translation>
    </message>
    <message>
        <source>Failed to get new binding address</source>
        <translation>Failed to get new binding address</translation>
    </message>
    <message>
        <source>Please, call number %s within %s</source>
        <translation>Please, call number %s within %s</translation>
    </message>
    <message>
        <source>Timeout expired</source>
        <translation>Timeout expired</translation>
    </message>
    <message>
        <source>Bind request failed</source>
        <translation>Bind request failed</translation>
    </message>
</context>
<context>
    <name>TCallNotesEditForm</name>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Connection with server was lost.</source>
        <translation>Connection with server was lost.</translation>
    </message>
    <message>
        <source>Enter new notes here</source>
        <translation>Enter new notes here</translation>
    </message>
    <message>
        <source>No previously saved notes</source>
        <translation>No previously saved notes</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Your note will not be saved.<byte value="xd"/>
<byte value="xd"/>
Close this window and try adding notes later.</source>
        <translation>Your note will not be saved.<byte value="xd"/>
<byte value="xd"/>
Close this window and try adding notes later.</translation>
    </message>
    <message>
        <source>Your notes can not be saved now.<byte value="xd"/>
<byte value="xd"/>
Please, try to save them later.</source>
        <translation>Your notes can not be saved now.<byte value="xd"/>
<byte value="xd"/>
Please, try to save them later.</translation>
    </message>
</context>
<context>
    <name>TChangePasswordDlg</name>
    <message>
        <source>Change password</source>
        <translation>Change password</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Current password</source>
        <translation>Current password</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>New password</translation>
    </message>
    <message>
        <source>Confirm new password</source>
        <translation>Confirm new password</translation>
    </message>
</context>
<context>
    <name>TEmergencyCallsView</name>
    <message>
        <source>Emergency Calls</source>
        <translation>Emergency Calls</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Time of Call:</source>
        <translation>Time of Call:</translation>
    </message>
    <message>
        <source>Date of Call:</source>
        <translation>Date of Call:</translation>
    </message>
    <message>
        <source>User DID Number:</source>
        <translation>User DID Number:</translation>
    </message>
    <message>
        <source>User Extension:</source>
        <translation>User Extension:</translation>
    </message>
    <message>
        <source>Device ID:</source>
        <translation>Device ID:</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>Location:</translation>
    </message>
    <message>
        <source>An emergency call has been placed by %s</source>
        <translation>An emergency call has been placed by %s</translation>
    </message>
    <message>
        <source>Call Failed:</source>
        <translation>Call Failed:</translation>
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
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Preferences...</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Add to A&amp;ddress Book</translation>
    </message>
    <message>
        <source>Ca&amp;ll</source>
        <translation>Ca&amp;ll</translation>
    </message>
    <message>
        <source>Call &amp;Back</source>
        <translation>Call &amp;Back</translation>
    </message>
    <message>
        <source>Call &amp;To</source>
        <translation>Call &amp;To</translation>
    </message>
    <message>
        <source>Call To</source>
        <translation>Call To</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>Call to %s</source>
        <translation>Call to %s</translation>
    </message>
</context>
<context>
    <name>TLoginDlg</name>
    <message>
        <source>QVOR User Login</source>
        <translation>QVOR User Login</translation>
    </message>
    <message>
        <source>&amp;Login:</source>
        <translation>&amp;Login:</translation>
    </message>
    <message>
        <source>&amp;Password:</source>
        <translation>&amp;Password:</translation>
    </message>
    <message>
        <source>&amp;Remember Password</source>
        <translation>&amp;Remember Password</translation>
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
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>The password itself cannot be remembered: no secret service is running.</source>
        <translation>The password itself cannot be remembered: no secret service is running.</translation>
    </message>
    <message>
        <source>Please specify the login name</source>
        <translation>Please specify the login name</translation>
    </message>
    <message>
        <source>Please specify the URL</source>
        <translation>Please specify the URL</translation>
    </message>
    <message>
        <source>Unable to establish communication with the QV system.<byte value="xd"/>
<byte value="xd"/>
Please check network connectivity and ensure that the QV system is powered on.</source>
        <translation>Unable to establish communication with the QV system.<byte value="xd"/>
<byte value="xd"/>
Please check network connectivity and ensure that the QV system is powered on.</translation>
    </message>
    <message>
        <source>Sorry, you exceeded number of attempts to login</source>
        <translation>Sorry, you exceeded number of attempts to login</translation>
    </message>
    <message>
        <source>Connecting to %1... %2 s</source>
        <translation>Connecting to %1... %2 s</translation>
    </message>
</context>
<context>
    <name>TMediaPlayer</name>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Cannot open &quot;%1&quot;: %2</source>
        <translation>Cannot open &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>No sound is open</source>
        <translation>No sound is open</translation>
    </message>
    <message>
        <source>The sound device cannot play (error %1)</source>
        <translation>The sound device cannot play (error %1)</translation>
    </message>
</context>
<context>
    <name>TResourceProvider</name>
    <message>
        <source>Update</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Unable to establish connection to QV system</source>
        <translation>Unable to establish connection to QV system</translation>
    </message>
    <message>
        <source>The version of the QVOR you are running is incompatible with the firmware currently installed on the QV system.<byte value="xd"/>
<byte value="xd"/>
Do you want to update your QVOR now?</source>
        <translation>The version of the QVOR you are running is incompatible with the firmware currently installed on the QV system.<byte value="xd"/>
<byte value="xd"/>
Do you want to update your QVOR now?</translation>
    </message>
    <message>
        <source>The version of the QVOR you are running is incompatible with the firmware currently installed on the QV system.<byte value="xd"/>
<byte value="xd"/>
Please close all open QVOR instances and the update process will start automatically.</source>
        <translation>The version of the QVOR you are running is incompatible with the firmware currently installed on the QV system.<byte value="xd"/>
<byte value="xd"/>
Please close all open QVOR instances and the update process will start automatically.</translation>
    </message>
    <message>
        <source>Unable to download update from QV system</source>
        <translation>Unable to download update from QV system</translation>
    </message>
    <message>
        <source>Unable to create update application image file</source>
        <translation>Unable to create update application image file</translation>
    </message>
    <message>
        <source>Unable to start update application</source>
        <translation>Unable to start update application</translation>
    </message>
    <message>
        <source>Unexpected error encountered during update</source>
        <translation>Unexpected error encountered during update</translation>
    </message>
</context>
<context>
    <name>TSessionAppearance</name>
    <message>
        <source>Answer</source>
        <translation>Answer</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Reject</translation>
    </message>
    <message>
        <source>Retrieve</source>
        <translation>Retrieve</translation>
    </message>
    <message>
        <source>Send to voice mail</source>
        <translation>Send to voice mail</translation>
    </message>
    <message>
        <source>To %s</source>
        <translation>To %s</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>Transfer %s</source>
        <translation>Transfer %s</translation>
    </message>
</context>
<context>
    <name>TSessionsFrame</name>
    <message>
        <source>Get callback record</source>
        <translation>Get callback record</translation>
    </message>
    <message>
        <source>Unable to perform command</source>
        <translation>Unable to perform command</translation>
    </message>
</context>
<context>
    <name>TUserMainForm</name>
    <message>
        <source>The connection with QV is back and you are logged in again. Your presence is %1.</source>
        <translation>The connection with QV is back and you are logged in again. Your presence is %1.</translation>
    </message>
    <message>
        <source>The connection with QV is back and you are logged in again. Your presence was %1 before the connection was lost and is now %2.</source>
        <translation>The connection with QV is back and you are logged in again. Your presence was %1 before the connection was lost and is now %2.</translation>
    </message>
    <message>
        <source>QVOR User</source>
        <translation>QVOR User</translation>
    </message>
    <message>
        <source>You have been logged out</source>
        <translation>You have been logged out</translation>
    </message>
    <message>
        <source>You have been automatically logged out as a result of logging in from a different location</source>
        <translation>You have been automatically logged out as a result of logging in from a different location</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>You were logged out</source>
        <translation>You were logged out</translation>
    </message>
    <message>
        <source>Your account has been disabled by an Administrator.</source>
        <translation>Your account has been disabled by an Administrator.</translation>
    </message>
    <message>
        <source> Please close all open Client UI windows and contact your System Administrator</source>
        <translation> Please close all open Client UI windows and contact your System Administrator</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>Exit|Exit application</source>
        <translation>Exit|Exit application</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;About...</translation>
    </message>
    <message>
        <source>About|Displays program information, version number and copyright</source>
        <translation>About|Displays program information, version number and copyright</translation>
    </message>
    <message>
        <source>&amp;Connect</source>
        <translation>&amp;Connect</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>&amp;Reject</source>
        <translation>&amp;Reject</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Reject</translation>
    </message>
    <message>
        <source>&amp;Disconnect</source>
        <translation>&amp;Disconnect</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>Send to &amp;Voice Mail</source>
        <translation>Send to &amp;Voice Mail</translation>
    </message>
    <message>
        <source>Send to voice mail</source>
        <translation>Send to voice mail</translation>
    </message>
    <message>
        <source>&amp;Retrieve Call</source>
        <translation>&amp;Retrieve Call</translation>
    </message>
    <message>
        <source>&amp;Encryption</source>
        <translation>&amp;Encryption</translation>
    </message>
    <message>
        <source>&amp;Hold</source>
        <translation>&amp;Hold</translation>
    </message>
    <message>
        <source>Hold</source>
        <translation>Hold</translation>
    </message>
    <message>
        <source>R&amp;etrieve</source>
        <translation>R&amp;etrieve</translation>
    </message>
    <message>
        <source>Retrieve</source>
        <translation>Retrieve</translation>
    </message>
    <message>
        <source>Park</source>
        <translation>Park</translation>
    </message>
    <message>
        <source>Parking</source>
        <translation>Parking</translation>
    </message>
    <message>
        <source>&amp;Open Chat</source>
        <translation>&amp;Open Chat</translation>
    </message>
    <message>
        <source>Open chat</source>
        <translation>Open chat</translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation>&amp;Transfer</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>Send to &amp;User Voice Mail</source>
        <translation>Send to &amp;User Voice Mail</translation>
    </message>
    <message>
        <source>Take &amp;Notes</source>
        <translation>Take &amp;Notes</translation>
    </message>
    <message>
        <source>Take notes</source>
        <translation>Take notes</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Add to A&amp;ddress Book</translation>
    </message>
    <message>
        <source>Add to address book</source>
        <translation>Add to address book</translation>
    </message>
    <message>
        <source>Con&amp;ference</source>
        <translation>Con&amp;ference</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Conference</translation>
    </message>
    <message>
        <source>&amp;Video Call</source>
        <translation>&amp;Video Call</translation>
    </message>
    <message>
        <source>Video Call</source>
        <translation>Video Call</translation>
    </message>
    <message>
        <source>Voice &amp;Call</source>
        <translation>Voice &amp;Call</translation>
    </message>
    <message>
        <source>Voice Call</source>
        <translation>Voice Call</translation>
    </message>
    <message>
        <source>Instant &amp;Message</source>
        <translation>Instant &amp;Message</translation>
    </message>
    <message>
        <source>Instant Message</source>
        <translation>Instant Message</translation>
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
        <translation>&amp;Voice Mail</translation>
    </message>
    <message>
        <source>Voice Mail</source>
        <translation>Voice Mail</translation>
    </message>
    <message>
        <source>&amp;Address Book</source>
        <translation>&amp;Address Book</translation>
    </message>
    <message>
        <source>Address Book</source>
        <translation>Address Book</translation>
    </message>
    <message>
        <source>&amp;Parking List</source>
        <translation>&amp;Parking List</translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation>&amp;Log</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>&amp;Devices</source>
        <translation>&amp;Devices</translation>
    </message>
    <message>
        <source>&amp;Bind to...</source>
        <translation>&amp;Bind to...</translation>
    </message>
    <message>
        <source>C&amp;ancel Bind</source>
        <translation>C&amp;ancel Bind</translation>
    </message>
    <message>
        <source>Change &amp;Role...</source>
        <translation>Change &amp;Role...</translation>
    </message>
    <message>
        <source>&amp;New Instance</source>
        <translation>&amp;New Instance</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Preferences...</translation>
    </message>
    <message>
        <source>&amp;Change Password...</source>
        <translation>&amp;Change Password...</translation>
    </message>
    <message>
        <source>Language...</source>
        <translation>Language...</translation>
    </message>
    <message>
        <source>Help &amp;Topics</source>
        <translation>Help &amp;Topics</translation>
    </message>
    <message>
        <source>User&apos;s &amp;Manual</source>
        <translation>User&apos;s &amp;Manual</translation>
    </message>
    <message>
        <source>Kovrin &amp;Web Site</source>
        <translation>Kovrin &amp;Web Site</translation>
    </message>
    <message>
        <source>&amp;Hook</source>
        <translation>&amp;Hook</translation>
    </message>
    <message>
        <source>&amp;DND</source>
        <translation>&amp;DND</translation>
    </message>
    <message>
        <source>&amp;Conference</source>
        <translation>&amp;Conference</translation>
    </message>
    <message>
        <source>&amp;Mute</source>
        <translation>&amp;Mute</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>&amp;Actions</source>
        <translation>&amp;Actions</translation>
    </message>
    <message>
        <source>P&amp;resence</source>
        <translation>P&amp;resence</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>&amp;Call</source>
        <translation>&amp;Call</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>What&apos;s this?</source>
        <translation>What&apos;s this?</translation>
    </message>
    <message>
        <source>&amp;Answer</source>
        <translation>&amp;Answer</translation>
    </message>
    <message>
        <source>Transfer to</source>
        <translation>Transfer to</translation>
    </message>
    <message>
        <source>Bind Recent</source>
        <translation>Bind Recent</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Trying to restore connection...</source>
        <translation>Trying to restore connection...</translation>
    </message>
    <message>
        <source>Cannot download Acrobat Reader installation package</source>
        <translation>Cannot download Acrobat Reader installation package</translation>
    </message>
    <message>
        <source>Cannot run Acrobat Reader installation package</source>
        <translation>Cannot run Acrobat Reader installation package</translation>
    </message>
    <message>
        <source>QVOR connection with QV has been restored.<byte value="xd"/>
<byte value="xd"/>
Please login.</source>
        <translation>QVOR connection with QV has been restored.<byte value="xd"/>
<byte value="xd"/>
Please login.</translation>
    </message>
    <message>
        <source>A chat session is still active. Do you want to close this session and continue exiting the program?</source>
        <translation>A chat session is still active. Do you want to close this session and continue exiting the program?</translation>
    </message>
    <message>
        <source>%d chat sessions are still active. Do you want to close these sessions and continue exiting the program?</source>
        <translation>%d chat sessions are still active. Do you want to close these sessions and continue exiting the program?</translation>
    </message>
    <message>
        <source>Notes for the call</source>
        <translation>Notes for the call</translation>
    </message>
    <message>
        <source>Cannot start QVOR User: %1</source>
        <translation>Cannot start QVOR User: %1</translation>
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
        <translation>%s role and location</translation>
    </message>
    <message>
        <source>%s role</source>
        <translation>%s role</translation>
    </message>
    <message>
        <source>%s location</source>
        <translation>%s location</translation>
    </message>
    <message>
        <source>Location</source>
        <translation>Location</translation>
    </message>
    <message>
        <source>Not available</source>
        <translation>Not available</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TVMMessageComposer</name>
    <message>
        <source>Send voice message</source>
        <translation>Send voice message</translation>
    </message>
    <message>
        <source>Reply</source>
        <translation>Reply</translation>
    </message>
    <message>
        <source>Introductory remark recording</source>
        <translation>Introductory remark recording</translation>
    </message>
    <message>
        <source>Show &amp;Details</source>
        <translation>Show &amp;Details</translation>
    </message>
    <message>
        <source>Failed to access source message. Please close the record window and try again.</source>
        <translation>Failed to access source message. Please close the record window and try again.</translation>
    </message>
    <message>
        <source>Voice mail system is not available. Please check your connection to QV system.</source>
        <translation>Voice mail system is not available. Please check your connection to QV system.</translation>
    </message>
    <message>
        <source>Nothing to send. No voice data has been recorded.</source>
        <translation>Nothing to send. No voice data has been recorded.</translation>
    </message>
    <message>
        <source>Failed to forward voice message to %s<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to forward voice message to %s<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to send voice message to %s<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to send voice message to %s<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to forward %d voice messages</source>
        <translation>Failed to forward %d voice messages</translation>
    </message>
    <message>
        <source>Failed to send %d voice messages</source>
        <translation>Failed to send %d voice messages</translation>
    </message>
    <message>
        <source>Voice messages to %s have been forwarded successfully</source>
        <translation>Voice messages to %s have been forwarded successfully</translation>
    </message>
    <message>
        <source>Voice message to %s has been forwarded successfully</source>
        <translation>Voice message to %s has been forwarded successfully</translation>
    </message>
</context>
<context>
    <name>TVM_BoxViewForm</name>
    <message>
        <source>Your QVOR is attempting to access local voice mail storage that is in use by another QVOR. You can close the other QVOR instance or select a new voice mail storage location from File | Preferences | Voice Mail</source>
        <translation>Your QVOR is attempting to access local voice mail storage that is in use by another QVOR. You can close the other QVOR instance or select a new voice mail storage location from File | Preferences | Voice Mail</translation>
    </message>
    <message>
        <source>The system cannot find the file specified.</source>
        <translation>The system cannot find the file specified.</translation>
    </message>
    <message>
        <source>Access is denied.</source>
        <translation>Access is denied.</translation>
    </message>
    <message>
        <source>There is not enough space on the disk.</source>
        <translation>There is not enough space on the disk.</translation>
    </message>
    <message>
        <source>The compound file is corrupt.</source>
        <translation>The compound file is corrupt.</translation>
    </message>
    <message>
        <source>Error: %s</source>
        <translation>Error: %s</translation>
    </message>
    <message>
        <source>Please specify a box name. The box name cannot be blank.</source>
        <translation>Please specify a box name. The box name cannot be blank.</translation>
    </message>
    <message>
        <source>Specified box name is too long. Box name must be less than or equal %d symbols in length.</source>
        <translation>Specified box name is too long. Box name must be less than or equal %d symbols in length.</translation>
    </message>
    <message>
        <source>Please do not use any of the symbols &quot;%s&quot; in the box name</source>
        <translation>Please do not use any of the symbols &quot;%s&quot; in the box name</translation>
    </message>
    <message>
        <source>A box with this name already exists. Please specify a different name.</source>
        <translation>A box with this name already exists. Please specify a different name.</translation>
    </message>
    <message>
        <source>Voice mail messages will be automatically deleted in %d days</source>
        <translation>Voice mail messages will be automatically deleted in %d days</translation>
    </message>
    <message>
        <source>Your voice mail box is %d%% full.</source>
        <translation>Your voice mail box is %d%% full.</translation>
    </message>
    <message>
        <source>Voice Mail</source>
        <translation>Voice Mail</translation>
    </message>
    <message>
        <source>!</source>
        <translation>!</translation>
    </message>
    <message>
        <source>From</source>
        <translation>From</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>Comment</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Text comment</source>
        <translation>Text comment</translation>
    </message>
    <message>
        <source>There are no voice messages to show</source>
        <translation>There are no voice messages to show</translation>
    </message>
    <message>
        <source>Voice mail settings</source>
        <translation>Voice mail settings</translation>
    </message>
    <message>
        <source>Sound volume</source>
        <translation>Sound volume</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>&amp;Rename %s</source>
        <translation>&amp;Rename %s</translation>
    </message>
    <message>
        <source>&amp;New Box...</source>
        <translation>&amp;New Box...</translation>
    </message>
    <message>
        <source>&amp;Delete %s</source>
        <translation>&amp;Delete %s</translation>
    </message>
    <message>
        <source>&amp;Empty %s</source>
        <translation>&amp;Empty %s</translation>
    </message>
    <message>
        <source>Mo&amp;ve %s</source>
        <translation>Mo&amp;ve %s</translation>
    </message>
    <message>
        <source>&amp;Copy %s</source>
        <translation>&amp;Copy %s</translation>
    </message>
    <message>
        <source>Save &amp;All Messages</source>
        <translation>Save &amp;All Messages</translation>
    </message>
    <message>
        <source>&amp;Properties</source>
        <translation>&amp;Properties</translation>
    </message>
    <message>
        <source>C&amp;ompact Box</source>
        <translation>C&amp;ompact Box</translation>
    </message>
    <message>
        <source>&amp;User Properties...</source>
        <translation>&amp;User Properties...</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Play</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Save</translation>
    </message>
    <message>
        <source>Mark as &amp;Unread</source>
        <translation>Mark as &amp;Unread</translation>
    </message>
    <message>
        <source>&amp;Reply</source>
        <translation>&amp;Reply</translation>
    </message>
    <message>
        <source>&amp;Forward</source>
        <translation>&amp;Forward</translation>
    </message>
    <message>
        <source>&amp;Move to Box...</source>
        <translation>&amp;Move to Box...</translation>
    </message>
    <message>
        <source>&amp;Copy to Box...</source>
        <translation>&amp;Copy to Box...</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Add to A&amp;ddress Book</translation>
    </message>
    <message>
        <source>&amp;Call Back to %s</source>
        <translation>&amp;Call Back to %s</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>Move Box</source>
        <translation>Move Box</translation>
    </message>
    <message>
        <source>Move &quot;%s&quot; to the box</source>
        <translation>Move &quot;%s&quot; to the box</translation>
    </message>
    <message>
        <source>Copy Box</source>
        <translation>Copy Box</translation>
    </message>
    <message>
        <source>Copy &quot;%s&quot; to the box</source>
        <translation>Copy &quot;%s&quot; to the box</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Dismiss</translation>
    </message>
    <message>
        <source>QVOR voice mail system loading. Please be patient.</source>
        <translation>QVOR voice mail system loading. Please be patient.</translation>
    </message>
    <message>
        <source>Problems encountered during QVOR voice mail system startup.<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR.</source>
        <translation>Problems encountered during QVOR voice mail system startup.<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR.</translation>
    </message>
    <message>
        <source>An administrator has blocked your ability to use the voicemail. <byte value="xd"/>
<byte value="xd"/>
Please contact your administrator.</source>
        <translation>An administrator has blocked your ability to use the voicemail. <byte value="xd"/>
<byte value="xd"/>
Please contact your administrator.</translation>
    </message>
    <message>
        <source>Cannot rename box. A box with the name you specified already exists. Please specify a different name.</source>
        <translation>Cannot rename box. A box with the name you specified already exists. Please specify a different name.</translation>
    </message>
    <message>
        <source>Failed to create box.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to create box.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Create New Box</source>
        <translation>Create New Box</translation>
    </message>
    <message>
        <source>Select where to create new box</source>
        <translation>Select where to create new box</translation>
    </message>
    <message>
        <source>A box cannot be moved into one of its subboxes</source>
        <translation>A box cannot be moved into one of its subboxes</translation>
    </message>
    <message>
        <source>Are you sure you want to move %s?</source>
        <translation>Are you sure you want to move %s?</translation>
    </message>
    <message>
        <source>Failed to move box<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to move box<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>A box cannot be copied into one of its subboxes</source>
        <translation>A box cannot be copied into one of its subboxes</translation>
    </message>
    <message>
        <source>Are you sure you want to copy %s?</source>
        <translation>Are you sure you want to copy %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the box %s?</source>
        <translation>Are you sure you want to delete the box %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the box %s?</source>
        <translation>Are you sure you want to permanently delete the box %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to delete all of the messages and boxes contained in the box %s?</source>
        <translation>Are you sure you want to delete all of the messages and boxes contained in the box %s?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete all the messages and boxes contained in the box %s?</source>
        <translation>Are you sure you want to permanently delete all the messages and boxes contained in the box %s?</translation>
    </message>
    <message>
        <source>Failed to delete box</source>
        <translation>Failed to delete box</translation>
    </message>
    <message>
        <source>Failed to delete messages.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to delete messages.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Are you sure you want to delete the selected messages?</source>
        <translation>Are you sure you want to delete the selected messages?</translation>
    </message>
    <message>
        <source>Are you sure you want to permanently delete the selected messages?</source>
        <translation>Are you sure you want to permanently delete the selected messages?</translation>
    </message>
    <message>
        <source>Copy Messages</source>
        <translation>Copy Messages</translation>
    </message>
    <message>
        <source>Move Messages</source>
        <translation>Move Messages</translation>
    </message>
    <message>
        <source>Copy messages to the box</source>
        <translation>Copy messages to the box</translation>
    </message>
    <message>
        <source>Move messages to the box</source>
        <translation>Move messages to the box</translation>
    </message>
    <message>
        <source>Are you sure you want to copy %d messages?</source>
        <translation>Are you sure you want to copy %d messages?</translation>
    </message>
    <message>
        <source>Are you sure you want to move %d messages?</source>
        <translation>Are you sure you want to move %d messages?</translation>
    </message>
    <message>
        <source>Failed to copy messages.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to copy messages.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to move messages.<byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Failed to move messages.<byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
</context>
<context>
    <name>TVM_Box_Image_Folder</name>
    <message>
        <source>Copying voice mail storage...</source>
        <translation>Copying voice mail storage...</translation>
    </message>
    <message>
        <source>Deleting voice mail box...</source>
        <translation>Deleting voice mail box...</translation>
    </message>
</context>
<context>
    <name>TVM_Box_Image_IStorage</name>
    <message>
        <source>QVOR cannot retrieve your voice mails from %s. Do you want to create an empty new storage?</source>
        <translation>QVOR cannot retrieve your voice mails from %s. Do you want to create an empty new storage?</translation>
    </message>
</context>
<context>
    <name>TVM_Message</name>
    <message>
        <source>Operation cancelled</source>
        <translation>Operation cancelled</translation>
    </message>
    <message>
        <source>%d p.</source>
        <translation>%d p.</translation>
    </message>
</context>
<context>
    <name>TabList</name>
    <message>
        <source>Tab percentage values must be between 0 and 200</source>
        <translation>Tab percentage values must be between 0 and 200</translation>
    </message>
    <message>
        <source>Tab percentage values must be in increasing order</source>
        <translation>Tab percentage values must be in increasing order</translation>
    </message>
</context>
<context>
    <name>UserLocation</name>
    <message>
        <source>Unable to retrieve locations.</source>
        <translation>Unable to retrieve locations.</translation>
    </message>
    <message>
        <source>There are no available locations. Please contact your System Administrator.</source>
        <translation>There are no available locations. Please contact your System Administrator.</translation>
    </message>
    <message>
        <source>&lt;Unknown location&gt;</source>
        <translation>&lt;Unknown location&gt;</translation>
    </message>
    <message>
        <source>Your current location %s has been deleted by Administrator. Please select your location again.</source>
        <translation>Your current location %s has been deleted by Administrator. Please select your location again.</translation>
    </message>
    <message>
        <source>Failed to send location information. Please try again.</source>
        <translation>Failed to send location information. Please try again.</translation>
    </message>
</context>
<context>
    <name>UserMain</name>
    <message>
        <source>%1: Trying to restore connection...</source>
        <translation>%1: Trying to restore connection...</translation>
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
        <translation>%d missed calls</translation>
    </message>
    <message>
        <source>1 missed call</source>
        <translation>1 missed call</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Dismiss</translation>
    </message>
    <message>
        <source>You have %d new voice messages</source>
        <translation>You have %d new voice messages</translation>
    </message>
    <message>
        <source>You have a new voice message</source>
        <translation>You have a new voice message</translation>
    </message>
    <message>
        <source>You have missed call</source>
        <translation>You have missed call</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Previous</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Add to A&amp;ddress Book</source>
        <translation>Add to A&amp;ddress Book</translation>
    </message>
    <message>
        <source>&amp;Call Back</source>
        <translation>&amp;Call Back</translation>
    </message>
</context>
<context>
    <name>UserManual</name>
    <message>
        <source>The system is out of memory or resources.</source>
        <translation>The system is out of memory or resources.</translation>
    </message>
    <message>
        <source>Cannot find the User&apos;s Manual in the ..\Manual\ directory</source>
        <translation>Cannot find the User&apos;s Manual in the ..\Manual\ directory</translation>
    </message>
    <message>
        <source>There is no application associated with Portable Document Format files on your computer.<byte value="xd"/>
Do you want to install Adobe Acrobat Reader?</source>
        <translation>There is no application associated with Portable Document Format files on your computer.<byte value="xd"/>
Do you want to install Adobe Acrobat Reader?</translation>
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
        <translation>Unable to retrieve user profile information.</translation>
    </message>
    <message>
        <source>Sorry, but you have Administrator rights only.<byte value="xd"/>
<byte value="xd"/>
You are not allowed to use QVOR User</source>
        <translation>Sorry, but you have Administrator rights only.<byte value="xd"/>
<byte value="xd"/>
You are not allowed to use QVOR User</translation>
    </message>
    <message>
        <source>Sorry, but there are no ACD Groups or Operators in the profile %s.<byte value="xd"/>
<byte value="xd"/>
Please contact your System Administrator.</source>
        <translation>Sorry, but there are no ACD Groups or Operators in the profile %s.<byte value="xd"/>
<byte value="xd"/>
Please contact your System Administrator.</translation>
    </message>
    <message>
        <source>In order to receive incoming calls, you must bind QVOR to a device.</source>
        <translation>In order to receive incoming calls, you must bind QVOR to a device.</translation>
    </message>
    <message>
        <source>Your profile defining membership in Operator and ACD groups has been modified by an Administrator. The changes will become effective the next time you log in.</source>
        <translation>Your profile defining membership in Operator and ACD groups has been modified by an Administrator. The changes will become effective the next time you log in.</translation>
    </message>
    <message>
        <source>Cannot locate Administrator UI of the current version. Do you want to install it?</source>
        <translation>Cannot locate Administrator UI of the current version. Do you want to install it?</translation>
    </message>
    <message>
        <source>Cannot install Administrator UI</source>
        <translation>Cannot install Administrator UI</translation>
    </message>
    <message>
        <source>Cannot start Administrator UI: %s</source>
        <translation>Cannot start Administrator UI: %s</translation>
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
        <translation>Open</translation>
    </message>
</context>
<context>
    <name>DialCenter</name>
    <message>
        <source>No contact information specified for %1</source>
        <translation>No contact information specified for %1</translation>
    </message>
    <message>
        <source>Chat: %1</source>
        <translation>Chat: %1</translation>
    </message>
    <message>
        <source>Before making a call, you must first bind to a device</source>
        <translation>Before making a call, you must first bind to a device</translation>
    </message>
    <message>
        <source>Unable to establish voice connection</source>
        <translation>Unable to establish voice connection</translation>
    </message>
    <message>
        <source>Unable to establish chat session</source>
        <translation>Unable to establish chat session</translation>
    </message>
    <message>
        <source>Request for conference failed: %s</source>
        <translation>Request for conference failed: %s</translation>
    </message>
    <message>
        <source>Transfer rejected</source>
        <translation>Transfer rejected</translation>
    </message>
    <message>
        <source>Press &apos;Conference&apos; button on the bound phone to start the conference</source>
        <translation>Press &apos;Conference&apos; button on the bound phone to start the conference</translation>
    </message>
    <message>
        <source>Send to voicemail of %1</source>
        <translation>Send to voicemail of %1</translation>
    </message>
    <message>
        <source>The device you are currently bound to is no longer active...</source>
        <translation>The device you are currently bound to is no longer active...</translation>
    </message>
    <message>
        <source>You must first bind your QVOR to a device...</source>
        <translation>You must first bind your QVOR to a device...</translation>
    </message>
</context>
<context>
    <name>TPartyAddressForm</name>
    <message>
        <source>Address book</source>
        <translation>Address book</translation>
    </message>
    <message>
        <source>Select contact (Alt+Space)</source>
        <translation>Select contact (Alt+Space)</translation>
    </message>
    <message>
        <source>Not allowed to view presence</source>
        <translation>Not allowed to view presence</translation>
    </message>
</context>
<context>
    <name>TfrmUserLookup</name>
    <message>
        <source>User Lookup</source>
        <translation>User Lookup</translation>
    </message>
    <message>
        <source>Search for</source>
        <translation>Search for</translation>
    </message>
    <message>
        <source>Group</source>
        <translation>Group</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Recipients</source>
        <translation>Recipients</translation>
    </message>
    <message>
        <source>&amp;Remove Contact</source>
        <translation>&amp;Remove Contact</translation>
    </message>
    <message>
        <source>Add contact to recipients</source>
        <translation>Add contact to recipients</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>This user does not have contact info defined!</source>
        <translation>This user does not have contact info defined!</translation>
    </message>
    <message>
        <source>This user does not have %1!</source>
        <translation>This user does not have %1!</translation>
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
        <translation>Call</translation>
    </message>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
</context>
<context>
    <name>TTransferToDialog</name>
    <message>
        <source>Press &quot;Enter&quot; to transfer</source>
        <translation>Press &quot;Enter&quot; to transfer</translation>
    </message>
    <message>
        <source>Press &quot;/&quot; to transfer to voice mail</source>
        <translation>Press &quot;/&quot; to transfer to voice mail</translation>
    </message>
    <message>
        <source>%1 (no voicemail)</source>
        <translation>%1 (no voicemail)</translation>
    </message>
    <message>
        <source>An Administrator has blocked user %1 ability to use the voicemail.</source>
        <translation>An Administrator has blocked user %1 ability to use the voicemail.</translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation>Transfer</translation>
    </message>
    <message>
        <source>To Voice Mail</source>
        <translation>To Voice Mail</translation>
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
        <translation>Busy</translation>
    </message>
    <message>
        <source>No answer</source>
        <translation>No answer</translation>
    </message>
    <message>
        <source>Wrong number</source>
        <translation>Wrong number</translation>
    </message>
    <message>
        <source>Number does not exist</source>
        <translation>Number does not exist</translation>
    </message>
    <message>
        <source>Fax machine</source>
        <translation>Fax machine</translation>
    </message>
    <message>
        <source>Answering machine</source>
        <translation>Answering machine</translation>
    </message>
    <message>
        <source>Wrong person</source>
        <translation>Wrong person</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>Timeout</source>
        <translation>Timeout</translation>
    </message>
</context>
<context>
    <name>TAgentCallbackViewForm</name>
    <message>
        <source>Phone</source>
        <translation>Phone</translation>
    </message>
    <message>
        <source>&amp;Callback:</source>
        <translation>&amp;Callback:</translation>
    </message>
    <message>
        <source>&amp;Dial</source>
        <translation>&amp;Dial</translation>
    </message>
    <message>
        <source> Callback Result </source>
        <translation> Callback Result </translation>
    </message>
    <message>
        <source> Redial </source>
        <translation> Redial </translation>
    </message>
    <message>
        <source>&amp;Redial in</source>
        <translation>&amp;Redial in</translation>
    </message>
    <message>
        <source>&amp;Done</source>
        <translation>&amp;Done</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%s Callback</source>
        <translation>%s Callback</translation>
    </message>
    <message>
        <source>Failed to send callback result to QV. Please try again later.</source>
        <translation>Failed to send callback result to QV. Please try again later.</translation>
    </message>
</context>
<context>
    <name>ParkingList</name>
    <message>
        <source>Call %s has been parked with ID &quot;%s&quot;.<byte value="xd"/>
<byte value="xd"/>
To retrieve it by phone dial &quot;%s&quot;</source>
        <translation>Call %s has been parked with ID &quot;%s&quot;.<byte value="xd"/>
<byte value="xd"/>
To retrieve it by phone dial &quot;%s&quot;</translation>
    </message>
</context>
<context>
    <name>TParkingListDlg</name>
    <message>
        <source>Parking</source>
        <translation>Parking</translation>
    </message>
    <message>
        <source>Enter park ID to pickup call</source>
        <translation>Enter park ID to pickup call</translation>
    </message>
    <message>
        <source>&amp;Pickup</source>
        <translation>&amp;Pickup</translation>
    </message>
    <message>
        <source>Park ID</source>
        <translation>Park ID</translation>
    </message>
    <message>
        <source>Caller</source>
        <translation>Caller</translation>
    </message>
    <message>
        <source>Parked By</source>
        <translation>Parked By</translation>
    </message>
    <message>
        <source>Service</source>
        <translation>Service</translation>
    </message>
    <message>
        <source>Park Duration</source>
        <translation>Park Duration</translation>
    </message>
    <message>
        <source>In order to pickup calls, you must bind QVOR to a device.</source>
        <translation>In order to pickup calls, you must bind QVOR to a device.</translation>
    </message>
    <message>
        <source>Failed to pickup call.</source>
        <translation>Failed to pickup call.</translation>
    </message>
</context>
<context>
    <name>Chatter</name>
    <message>
        <source>&amp;Send</source>
        <translation>&amp;Send</translation>
    </message>
    <message>
        <source>%s%s says:</source>
        <translation>%s%s says:</translation>
    </message>
    <message>
        <source>Incoming message from %s</source>
        <translation>Incoming message from %s</translation>
    </message>
    <message>
        <source>It is impossible to send message due to connection lost</source>
        <translation>It is impossible to send message due to connection lost</translation>
    </message>
    <message>
        <source>Unable to send a message</source>
        <translation>Unable to send a message</translation>
    </message>
    <message>
        <source>Chat with %s</source>
        <translation>Chat with %s</translation>
    </message>
    <message>
        <source>IM with %s</source>
        <translation>IM with %s</translation>
    </message>
    <message>
        <source>Unknown user</source>
        <translation>Unknown user</translation>
    </message>
    <message>
        <source>Open</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>C&amp;lear All</source>
        <translation>C&amp;lear All</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>Drag onto another window to join it as a tab</source>
        <translation>Drag onto another window to join it as a tab</translation>
    </message>
</context>
<context>
    <name>IMChat</name>
    <message>
        <source>%s%s says:</source>
        <translation>%s%s says:</translation>
    </message>
    <message>
        <source>%s%s says to %s:</source>
        <translation>%s%s says to %s:</translation>
    </message>
    <message>
        <source>You cannot send an instant message to yourself</source>
        <translation>You cannot send an instant message to yourself</translation>
    </message>
    <message>
        <source>Corrupted IM from %s received.<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR</source>
        <translation>Corrupted IM from %s received.<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR</translation>
    </message>
    <message>
        <source>Internal error occured on receiving IM from %s:<byte value="xd"/>
%s<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR</source>
        <translation>Internal error occured on receiving IM from %s:<byte value="xd"/>
%s<byte value="xd"/>
<byte value="xd"/>
Please restart QVOR</translation>
    </message>
    <message>
        <source>Message has been saved for %s</source>
        <translation>Message has been saved for %s</translation>
    </message>
    <message>
        <source>Recipient not found: %s</source>
        <translation>Recipient not found: %s</translation>
    </message>
    <message>
        <source>You have ho permission to send an instant message to %s</source>
        <translation>You have ho permission to send an instant message to %s</translation>
    </message>
    <message>
        <source>Unable to send an instant message to %s</source>
        <translation>Unable to send an instant message to %s</translation>
    </message>
</context>
<context>
    <name>DevicesViewForm</name>
    <message>
        <source>bound</source>
        <translation>bound</translation>
    </message>
    <message>
        <source>logged into</source>
        <translation>logged into</translation>
    </message>
    <message>
        <source>logged as ACD</source>
        <translation>logged as ACD</translation>
    </message>
    <message>
        <source> (%s)</source>
        <translation> (%s)</translation>
    </message>
    <message>
        <source>%s (bound to)</source>
        <translation>%s (bound to)</translation>
    </message>
    <message>
        <source>%s (logged into)</source>
        <translation>%s (logged into)</translation>
    </message>
    <message>
        <source>%s (logged as ACD)</source>
        <translation>%s (logged as ACD)</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>Inactive</source>
        <translation>Inactive</translation>
    </message>
</context>
<context>
    <name>TDevicesViewForm</name>
    <message>
        <source>Devices</source>
        <translation>Devices</translation>
    </message>
    <message>
        <source>There is no devices to show</source>
        <translation>There is no devices to show</translation>
    </message>
</context>
<context>
    <name>TVM_Center</name>
    <message>
        <source>Voice Messages</source>
        <translation>Voice Messages</translation>
    </message>
    <message>
        <source>Inbox</source>
        <translation>Inbox</translation>
    </message>
    <message>
        <source>Deleted</source>
        <translation>Deleted</translation>
    </message>
    <message>
        <source>Unable to create a temporary file</source>
        <translation>Unable to create a temporary file</translation>
    </message>
    <message>
        <source>You have a new voice message</source>
        <translation>You have a new voice message</translation>
    </message>
    <message>
        <source>You have %d new voice messages</source>
        <translation>You have %d new voice messages</translation>
    </message>
    <message>
        <source>Your voice mails cannot be read from %1, and the file cannot be moved aside. It is left as it is.</source>
        <translation>Your voice mails cannot be read from %1, and the file cannot be moved aside. It is left as it is.</translation>
    </message>
    <message>
        <source>Your voice mails cannot be read from %1: the file is damaged. It was kept as %2, and an empty storage is used in its place.</source>
        <translation>Your voice mails cannot be read from %1: the file is damaged. It was kept as %2, and an empty storage is used in its place.</translation>
    </message>
</context>
<context>
    <name>TVM_Generic_Box</name>
    <message>
        <source>Unable to play message</source>
        <translation>Unable to play message</translation>
    </message>
    <message>
        <source>Failed to rename box</source>
        <translation>Failed to rename box</translation>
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
        <translation>Your voice mail box is currently locked because it is being accessed by phone</translation>
    </message>
    <message>
        <source>Version mismatch</source>
        <translation>Version mismatch</translation>
    </message>
    <message>
        <source>You do not have access to a voice mail box. Please contact your System Administrator</source>
        <translation>You do not have access to a voice mail box. Please contact your System Administrator</translation>
    </message>
    <message>
        <source>The requested group does not exist. Please contact your System Administrator</source>
        <translation>The requested group does not exist. Please contact your System Administrator</translation>
    </message>
    <message>
        <source>You do not have access to a group mail box. Please contact your System Administrator</source>
        <translation>You do not have access to a group mail box. Please contact your System Administrator</translation>
    </message>
    <message>
        <source>Unknown error encountered attempting to access voice mail box</source>
        <translation>Unknown error encountered attempting to access voice mail box</translation>
    </message>
    <message>
        <source>Voice mail box is full</source>
        <translation>Voice mail box is full</translation>
    </message>
</context>
<context>
    <name>VM_Box</name>
    <message>
        <source>Internal error: <byte value="xd"/>
<byte value="xd"/>
%s</source>
        <translation>Internal error: <byte value="xd"/>
<byte value="xd"/>
%s</translation>
    </message>
    <message>
        <source>Failed to move box</source>
        <translation>Failed to move box</translation>
    </message>
    <message>
        <source>Failed to copy box</source>
        <translation>Failed to copy box</translation>
    </message>
</context>
<context>
    <name>TVMSendReceiveProgressView</name>
    <message>
        <source>Sending voice mail...</source>
        <translation>Sending voice mail...</translation>
    </message>
    <message>
        <source>Downloading...</source>
        <translation>Downloading...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Cancelling...</source>
        <translation>Cancelling...</translation>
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
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TTreeSelectFolderDlg</name>
    <message>
        <source>Select Folder</source>
        <translation>Select Folder</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Select folder</translation>
    </message>
    <message>
        <source>New...</source>
        <translation>New...</translation>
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
        <translation>Select where to create new folder</translation>
    </message>
</context>
<context>
    <name>TUserPropertiesDlg</name>
    <message>
        <source>Voice Mail Settings</source>
        <translation>Voice Mail Settings</translation>
    </message>
    <message>
        <source>User greetings</source>
        <translation>User greetings</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Play</translation>
    </message>
    <message>
        <source>Change greeting</source>
        <translation>Change greeting</translation>
    </message>
    <message>
        <source>Mark as Active</source>
        <translation>Mark as Active</translation>
    </message>
    <message>
        <source>Auto attendant greeting</source>
        <translation>Auto attendant greeting</translation>
    </message>
    <message>
        <source>Greetings</source>
        <translation>Greetings</translation>
    </message>
    <message>
        <source>Voicemail box limitations</source>
        <translation>Voicemail box limitations</translation>
    </message>
    <message>
        <source>Maximum mail box size:</source>
        <translation>Maximum mail box size:</translation>
    </message>
    <message>
        <source>Maximum message length:</source>
        <translation>Maximum message length:</translation>
    </message>
    <message>
        <source>Maximum greeting length:</source>
        <translation>Maximum greeting length:</translation>
    </message>
    <message>
        <source>Limitations</source>
        <translation>Limitations</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>&amp;Apply</source>
        <translation>&amp;Apply</translation>
    </message>
    <message>
        <source>Greeting %d</source>
        <translation>Greeting %d</translation>
    </message>
    <message>
        <source>Greeting %d (empty)</source>
        <translation>Greeting %d (empty)</translation>
    </message>
    <message>
        <source>Auto attendant greeting has not been recorded</source>
        <translation>Auto attendant greeting has not been recorded</translation>
    </message>
    <message>
        <source>Auto attendant greeting changed</source>
        <translation>Auto attendant greeting changed</translation>
    </message>
    <message>
        <source>Unable to open sound capture device (%s). It might be opened by another application.</source>
        <translation>Unable to open sound capture device (%s). It might be opened by another application.</translation>
    </message>
    <message>
        <source>No sound capture device was found. Connect a microphone to record.</source>
        <translation>No sound capture device was found. Connect a microphone to record.</translation>
    </message>
    <message>
        <source>Recording greeting %d ...</source>
        <translation>Recording greeting %d ...</translation>
    </message>
    <message>
        <source>Recording auto attendant greeting...</source>
        <translation>Recording auto attendant greeting...</translation>
    </message>
    <message>
        <source>Stop record</source>
        <translation>Stop record</translation>
    </message>
    <message>
        <source>Failed to download greeting: %s</source>
        <translation>Failed to download greeting: %s</translation>
    </message>
    <message>
        <source>Unable to play greeting: %s</source>
        <translation>Unable to play greeting: %s</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>Sorry, but your user info is out of date. You have no way to save changed info now. All changes will be cancelled.</source>
        <translation>Sorry, but your user info is out of date. You have no way to save changed info now. All changes will be cancelled.</translation>
    </message>
    <message>
        <source>Unable to upload greeting: %s</source>
        <translation>Unable to upload greeting: %s</translation>
    </message>
</context>
<context>
    <name>TQVDirectoryViewFrame</name>
    <message>
        <source>Updating QV directory...</source>
        <translation>Updating QV directory...</translation>
    </message>
    <message>
        <source>Make a &amp;Call</source>
        <translation>Make a &amp;Call</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>Initiate a C&amp;hat</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>Send an &amp;Instant Message</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>Send an E-&amp;mail</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>Send a &amp;Voice mail</translation>
    </message>
    <message>
        <source>Change A&amp;lert</source>
        <translation>Change A&amp;lert</translation>
    </message>
    <message>
        <source>Cancel Al&amp;ert</source>
        <translation>Cancel Al&amp;ert</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>Edit entry properties</source>
        <translation>Edit entry properties</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Select &amp;All</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Delete</translation>
    </message>
    <message>
        <source>U</source>
        <translation>U</translation>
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
        <translation>Make a &amp;Call</translation>
    </message>
    <message>
        <source>Initiate a C&amp;hat</source>
        <translation>Initiate a C&amp;hat</translation>
    </message>
    <message>
        <source>Send an &amp;Instant Message</source>
        <translation>Send an &amp;Instant Message</translation>
    </message>
    <message>
        <source>Send an E-&amp;mail</source>
        <translation>Send an E-&amp;mail</translation>
    </message>
    <message>
        <source>Send a &amp;Voice mail</source>
        <translation>Send a &amp;Voice mail</translation>
    </message>
</context>
</TS>
