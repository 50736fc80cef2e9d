# The client program's core by role, one folder each, listed from the
# bottom up (a folder includes those above it in the list):
#   Files/       files, folders and shortcuts, their syncs to disk, INI
#                files, compound files, the folder browser
#   Shared/      what every part of the program shares: identifiers, the
#                singletons, the notification centre and the application's
#                notifications, program-wide conventions, localised texts,
#                the presence vocabulary, the Qt side of the platform's
#                windows, the client library as one object and its errors
#   Secrets/     the secret store and secret texts
#   Connection/  the client connection to the PBX, its waits and prompts
#   Settings/    the settings storage and the user's preferences with their
#                sections (address book, voicemail, event sounds)
#   Neighbours/  the service interfaces of the other subsystems and what
#                they exchange: entities, services, call notes, drag objects
#   Modes/       the user mode: roles, their groups, the location and the
#                dialog that picks them
#   Presence/    the own presence and its state machines, the activity
#                monitor and its sources, presence alerts, agent call-backs
#   State/       the client state and what it knows of the other users:
#                directory, systems, profiles, call-handling rules
#   Receiver/    the client library's receiver windows and their routing
#   Language/    the dictionary of translations and the translator's hooks
#   Logon/       the log-on dialog and the command line's password
#   Startup/     start-up and shut-down: the modules in their order, the
#                main routine, the update's dialogs, termination signals
# The arrows that still run back up are listed in docs/internals.md.
# Headers are included by their plain names. Every folder but Receiver
# is included by the other subsystems, so it is public to whatever links
# the core; Receiver only the core and its own tests see.
set(QVUSER_CORE_FOLDERS)
foreach(_folder Files Shared Secrets Connection Settings Neighbours Modes Presence State Language Logon Startup)
  list(APPEND QVUSER_CORE_FOLDERS ${CMAKE_CURRENT_LIST_DIR}/${_folder})
endforeach()
set(QVUSER_CORE_PRIVATE_FOLDERS ${CMAKE_CURRENT_LIST_DIR}/Receiver)
