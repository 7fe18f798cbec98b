<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>soravel</name>
    <message>
        <source>Soravel — Control</source>
        <translation>Soravel — Contrôle</translation>
    </message>
    <message>
        <source>Soravel — Now Playing</source>
        <translation>Soravel — Lecture en cours</translation>
    </message>
    <message>
        <source>build {0}</source>
        <translation>build {0}</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation>&amp;Préférences…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>A&amp;ffichage</translation>
    </message>
    <message>
        <source>Show &amp;Display Window</source>
        <translation>Afficher la fenêtre d’&amp;affichage</translation>
    </message>
    <message>
        <source>TDJ name:</source>
        <translation>Nom du TDJ :</translation>
    </message>
    <message>
        <source>Enter DJ name…</source>
        <translation>Saisir le nom du DJ…</translation>
    </message>
    <message>
        <source>Now Playing Window</source>
        <translation>Fenêtre Lecture en cours</translation>
    </message>
    <message>
        <source>&quot;Now Playing&quot; window hidden</source>
        <translation>Fenêtre « Lecture en cours » masquée</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Masquer</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Plein écran</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>◄ Prev Screen</source>
        <translation>◄ Écran précédent</translation>
    </message>
    <message>
        <source>Next Screen ►</source>
        <translation>Écran suivant ►</translation>
    </message>
    <message>
        <source>Text zoom:</source>
        <translation>Zoom du texte :</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Préférences…</translation>
    </message>
    <message>
        <source>Drag panes to move · Drag corners to resize · Right-click to show/hide</source>
        <translation>Faites glisser les panneaux pour les déplacer · Faites glisser les coins pour les redimensionner · Clic droit pour afficher/masquer</translation>
    </message>
    <message>
        <source>Tanda: {0}  (#{1})</source>
        <translation>Tanda : {0}  (n° {1})</translation>
    </message>
    <message>
        <source>Listener</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>● Stopped</source>
        <translation>● Arrêtée</translation>
    </message>
    <message>
        <source>● Running</source>
        <translation>● En marche</translation>
    </message>
    <message>
        <source>● Error</source>
        <translation>● Erreur</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Hide from display</source>
        <translation>Masquer de l’affichage</translation>
    </message>
    <message>
        <source>Show on display</source>
        <translation>Afficher à l’écran</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Préférences</translation>
    </message>
    <message>
        <source>Venue:</source>
        <translation>Lieu :</translation>
    </message>
    <message>
        <source>Enter venue name…</source>
        <translation>Saisir le nom du lieu…</translation>
    </message>
    <message>
        <source>Milonga name:</source>
        <translation>Nom de la milonga :</translation>
    </message>
    <message>
        <source>Enter milonga name…</source>
        <translation>Saisir le nom de la milonga…</translation>
    </message>
    <message>
        <source>Listeners</source>
        <translation>Sources</translation>
    </message>
    <message>
        <source>Tanda Cycle</source>
        <translation>Cycle des tandas</translation>
    </message>
    <message>
        <source>Matching</source>
        <translation>Correspondance</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Base de données</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Active listener:</source>
        <translation>Source active :</translation>
    </message>
    <message>
        <source>Broadcast port:</source>
        <translation>Port de diffusion :</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Ajouter</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Parcourir…</translation>
    </message>
    <message>
        <source>Minimum match score (0–100):</source>
        <translation>Score de correspondance minimal (0–100) :</translation>
    </message>
    <message>
        <source>Database file:</source>
        <translation>Fichier de base de données :</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Par défaut du système</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Langue :</translation>
    </message>
    <message>
        <source>Restart the Soravel app to apply the language change.</source>
        <translation>Redémarrez l’application Soravel pour appliquer le changement de langue.</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Choisir un fichier</translation>
    </message>
    <message>
        <source>About Soravel</source>
        <translation>À propos de Soravel</translation>
    </message>
    <message>
        <source>• Tanda Display</source>
        <translation>• Affichage des tandas</translation>
    </message>
    <message>
        <source>The tanda display for your milonga. Soravel puts the song playing right now on a screen the whole floor can see — so every dancer knows the tanda.</source>
        <translation>L’affichage des tandas pour votre milonga. Soravel montre le morceau joué en ce moment sur un écran visible de toute la piste — ainsi chaque danseur connaît la tanda.</translation>
    </message>
    <message>
        <source>Version {0}</source>
        <translation>Version {0}</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Welcome to our milonga</source>
        <translation>Bienvenue à notre milonga</translation>
    </message>
    <message>
        <source>Welcome at {0}</source>
        <translation>Bienvenue à {0}</translation>
    </message>
    <message>
        <source>DJ tonight: {0}</source>
        <translation>DJ ce soir : {0}</translation>
    </message>
    <message>
        <source>Tonight for the {0} we welcome {1}</source>
        <translation>Ce soir pour la {0} nous accueillons {1}</translation>
    </message>
    <message>
        <source>Soravel — Setup</source>
        <translation>Soravel — Configuration</translation>
    </message>
    <message>
        <source>Skip Setup</source>
        <translation>Passer la configuration</translation>
    </message>
    <message>
        <source>← Back</source>
        <translation>← Retour</translation>
    </message>
    <message>
        <source>Next →</source>
        <translation>Suivant →</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Terminer</translation>
    </message>
    <message>
        <source>Step {0} of {1}</source>
        <translation>Étape {0} sur {1}</translation>
    </message>
    <message>
        <source>Welcome to Soravel</source>
        <translation>Bienvenue dans Soravel</translation>
    </message>
    <message>
        <source>Soravel shows the song currently played by your DJ application —
the perfect tanda display for milonga events.

This wizard will guide you through a quick initial setup.</source>
        <translation>Soravel affiche le morceau que joue votre application de DJ —
l’affichage des tandas idéal pour les milongas.

Cet assistant vous guide à travers une configuration initiale rapide.</translation>
    </message>
    <message>
        <source>Select your preferred language</source>
        <translation>Choisissez votre langue</translation>
    </message>
    <message>
        <source>Choose your DJ application</source>
        <translation>Choisissez votre application de DJ</translation>
    </message>
    <message>
        <source>Review the tanda cycle</source>
        <translation>Vérifiez le cycle des tandas</translation>
    </message>
    <message>
        <source>Select Language</source>
        <translation>Choisir la langue</translation>
    </message>
    <message>
        <source>Choose the language for the interface.</source>
        <translation>Choisissez la langue de l’interface.</translation>
    </message>
    <message>
        <source>The selected language will be applied to the following steps.</source>
        <translation>La langue choisie s’appliquera aux étapes suivantes.</translation>
    </message>
    <message>
        <source>Select DJ Application</source>
        <translation>Choisir l’application de DJ</translation>
    </message>
    <message>
        <source>No DJ application was detected. Please select one manually.</source>
        <translation>Aucune application de DJ n’a été détectée. Veuillez en choisir une manuellement.</translation>
    </message>
    <message>
        <source>One DJ application was detected on this computer.</source>
        <translation>Une application de DJ a été détectée sur cet ordinateur.</translation>
    </message>
    <message>
        <source>Several DJ applications were detected — choose the one you use.</source>
        <translation>Plusieurs applications de DJ ont été détectées — choisissez celle que vous utilisez.</translation>
    </message>
    <message>
        <source>detected on this machine</source>
        <translation>détectée sur cette machine</translation>
    </message>
    <message>
        <source>Current Track</source>
        <translation>Piste en cours</translation>
    </message>
    <message>
        <source>Show the now-playing display with the current track</source>
        <translation>Afficher l’écran « Lecture en cours » avec la piste en cours</translation>
    </message>
    <message>
        <source>Cortinas in the tanda list:</source>
        <translation>Cortinas dans la liste des tandas :</translation>
    </message>
    <message>
        <source>Add cortinas at the end of last tanda</source>
        <translation>Ajouter les cortinas à la fin de la dernière tanda</translation>
    </message>
    <message>
        <source>Use cortinas as tanda separators</source>
        <translation>Utiliser les cortinas comme séparateurs de tandas</translation>
    </message>
    <message>
        <source>A milonga is organised in tandas separated by cortinas.
The cycle below defines the sequence of tanda genres.
Double-click a genre to change it. Drag rows to reorder.</source>
        <translation>Une milonga s’organise en tandas séparées par des cortinas.
Le cycle ci-dessous définit la suite des genres des tandas.
Double-cliquez sur un genre pour le changer. Faites glisser les lignes pour les réordonner.</translation>
    </message>
    <message>
        <source>#</source>
        <translation>N°</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>(not found)</source>
        <translation>(introuvable)</translation>
    </message>
    <message>
        <source>1 tanda</source>
        <translation>1 tanda</translation>
    </message>
    <message>
        <source>1 track</source>
        <translation>1 piste</translation>
    </message>
    <message>
        <source>A session file with that name already exists.</source>
        <translation>Un fichier de session portant ce nom existe déjà.</translation>
    </message>
    <message>
        <source>Add Tanda</source>
        <translation>Ajouter une tanda</translation>
    </message>
    <message>
        <source>Add an empty tanda</source>
        <translation>Ajouter une tanda vide</translation>
    </message>
    <message>
        <source>Add rule</source>
        <translation>Ajouter une règle</translation>
    </message>
    <message>
        <source>Artist (optional)…</source>
        <translation>Artiste (facultatif)…</translation>
    </message>
    <message>
        <source>Artist:</source>
        <translation>Artiste :</translation>
    </message>
    <message>
        <source>Artwork — cover art of the current track</source>
        <translation>Illustration — pochette de la piste en cours</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automatique</translation>
    </message>
    <message>
        <source>Avg Cortina</source>
        <translation>Cortina moyenne</translation>
    </message>
    <message>
        <source>Avg Gap</source>
        <translation>Intervalle moyen</translation>
    </message>
    <message>
        <source>Avg Tanda</source>
        <translation>Tanda moyenne</translation>
    </message>
    <message>
        <source>Background Images</source>
        <translation>Images de fond</translation>
    </message>
    <message>
        <source>Blackout</source>
        <translation>Écran noir</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Carousel — the tanda-cycle strip (current genre centred)</source>
        <translation>Carrousel — le bandeau du cycle des tandas (genre en cours au centre)</translation>
    </message>
    <message>
        <source>Clock — analog clock face</source>
        <translation>Horloge — cadran analogique</translation>
    </message>
    <message>
        <source>Collection file:</source>
        <translation>Fichier de collection :</translation>
    </message>
    <message>
        <source>Copy trace as JSON</source>
        <translation>Copier la trace en JSON</translation>
    </message>
    <message>
        <source>Correction</source>
        <translation>Correction</translation>
    </message>
    <message>
        <source>Cortina</source>
        <translation>Cortina</translation>
    </message>
    <message>
        <source>DJ Application</source>
        <translation>Application de DJ</translation>
    </message>
    <message>
        <source>DJ name</source>
        <translation>Nom du DJ</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Decade Distribution</source>
        <translation>Répartition par décennie</translation>
    </message>
    <message>
        <source>Delete Failed</source>
        <translation>Échec de la suppression</translation>
    </message>
    <message>
        <source>Delete Session</source>
        <translation>Supprimer la session</translation>
    </message>
    <message>
        <source>Delete Tanda</source>
        <translation>Supprimer la tanda</translation>
    </message>
    <message>
        <source>Delete session database</source>
        <translation>Supprimer la base de données de la session</translation>
    </message>
    <message>
        <source>Remove sessions with one tanda or less</source>
        <translation>Supprimer les sessions d’une tanda ou moins</translation>
    </message>
    <message>
        <source>Remove Small Sessions</source>
        <translation>Supprimer les petites sessions</translation>
    </message>
    <message>
        <source>There are no sessions with one tanda or less.</source>
        <translation>Aucune session ne compte une tanda ou moins.</translation>
    </message>
    <message>
        <source>Permanently delete {0} session(s) with one tanda or less?</source>
        <translation>Supprimer définitivement {0} session(s) d’une tanda ou moins ?</translation>
    </message>
    <message>
        <source>Delete the selected tanda(s)</source>
        <translation>Supprimer la ou les tanda(s) sélectionnée(s)</translation>
    </message>
    <message>
        <source>Delete this tanda and all of its tracks?</source>
        <translation>Supprimer cette tanda et toutes ses pistes ?</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Ignorer</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Display Overlays</source>
        <translation>Superpositions de l’affichage</translation>
    </message>
    <message>
        <source>Drag tracks to reorder or move between tandas. Drop audio files or folders here to import.</source>
        <translation>Faites glisser les pistes pour les réordonner ou les déplacer entre tandas. Déposez ici des fichiers ou dossiers audio pour les importer.</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Durée</translation>
    </message>
    <message>
        <source>Edit Metadata…</source>
        <translation>Modifier les métadonnées…</translation>
    </message>
    <message>
        <source>Edit Track</source>
        <translation>Modifier la piste</translation>
    </message>
    <message>
        <source>Empty tanda</source>
        <translation>Tanda vide</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Événement</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exporter</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Échec de l’exportation</translation>
    </message>
    <message>
        <source>Export Session</source>
        <translation>Exporter la session</translation>
    </message>
    <message>
        <source>Failed to terminate process(es): {0}</source>
        <translation>Impossible d’arrêter le(s) processus : {0}</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>Nom du fichier :</translation>
    </message>
    <message>
        <source>Filter pattern:</source>
        <translation>Motif de filtre :</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Rechercher</translation>
    </message>
    <message>
        <source>General</source>
        <translation>Général</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Genre</translation>
    </message>
    <message>
        <source>Genre Breakdown</source>
        <translation>Répartition par genre</translation>
    </message>
    <message>
        <source>Genre must be one of: {0}</source>
        <translation>Le genre doit être l’un des suivants : {0}</translation>
    </message>
    <message>
        <source>Genre:</source>
        <translation>Genre :</translation>
    </message>
    <message>
        <source>Glob</source>
        <translation>Glob</translation>
    </message>
    <message>
        <source>Hide Mini View</source>
        <translation>Masquer la mini-vue</translation>
    </message>
    <message>
        <source>History directory:</source>
        <translation>Dossier de l’historique :</translation>
    </message>
    <message>
        <source>Image opacity:</source>
        <translation>Opacité de l’image :</translation>
    </message>
    <message>
        <source>Cover art source:</source>
        <translation>Origine de l’illustration :</translation>
    </message>
    <message>
        <source>Disabled (no artwork)</source>
        <translation>Désactivé (aucune illustration)</translation>
    </message>
    <message>
        <source>Orchestra folder only</source>
        <translation>Dossier des orchestres uniquement</translation>
    </message>
    <message>
        <source>Track cover art only</source>
        <translation>Pochette de la piste uniquement</translation>
    </message>
    <message>
        <source>Orchestra, then track</source>
        <translation>Orchestre, puis piste</translation>
    </message>
    <message>
        <source>Track, then orchestra</source>
        <translation>Piste, puis orchestre</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importer</translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation>Échec de l’importation</translation>
    </message>
    <message>
        <source>Import Metadata as HTML</source>
        <translation>Importer les métadonnées depuis un HTML</translation>
    </message>
    <message>
        <source>Import failed: {0}</source>
        <translation>Échec de l’importation : {0}</translation>
    </message>
    <message>
        <source>Imported {0} track(s).</source>
        <translation>{0} piste(s) importée(s).</translation>
    </message>
    <message>
        <source>Imported {0} tracks from Traktor metadata.</source>
        <translation>{0} pistes importées depuis les métadonnées Traktor.</translation>
    </message>
    <message>
        <source>Importing…</source>
        <translation>Importation…</translation>
    </message>
    <message>
        <source>Invalid Date</source>
        <translation>Date non valide</translation>
    </message>
    <message>
        <source>Invalid Genre</source>
        <translation>Genre non valide</translation>
    </message>
    <message>
        <source>Invalid Year</source>
        <translation>Année non valide</translation>
    </message>
    <message>
        <source>Last Tanda</source>
        <translation>Dernière tanda</translation>
    </message>
    <message>
        <source>Last tanda</source>
        <translation>Dernière tanda</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Disposition</translation>
    </message>
    <message>
        <source>Learn from corrections:</source>
        <translation>Apprendre des corrections :</translation>
    </message>
    <message>
        <source>Leave blank to use the default: new sessions are recorded
locally; past sessions are still browsed/exported from
Documents/Soravel Sessions. Set a folder here to use it
for both.</source>
        <translation>Laissez vide pour utiliser la valeur par défaut : les nouvelles sessions sont enregistrées
localement ; les sessions passées restent consultées/exportées depuis
Documents/Soravel Sessions. Indiquez ici un dossier pour l’utiliser
pour les deux.</translation>
    </message>
    <message>
        <source>Listener Error</source>
        <translation>Erreur de la source</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>En direct</translation>
    </message>
    <message>
        <source>Local Preview</source>
        <translation>Aperçu local</translation>
    </message>
    <message>
        <source>Lookup</source>
        <translation>Recherche</translation>
    </message>
    <message>
        <source>Mark as Cortina</source>
        <translation>Marquer comme cortina</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Max</translation>
    </message>
    <message>
        <source>Merge with Next</source>
        <translation>Fusionner avec la suivante</translation>
    </message>
    <message>
        <source>Merge with Previous</source>
        <translation>Fusionner avec la précédente</translation>
    </message>
    <message>
        <source>Milonga</source>
        <translation>Milonga</translation>
    </message>
    <message>
        <source>Soravel — Debug Console</source>
        <translation>Soravel — Console de débogage</translation>
    </message>
    <message>
        <source>Soravel — Mini View</source>
        <translation>Soravel — Mini-vue</translation>
    </message>
    <message>
        <source>Milongas</source>
        <translation>Milongas</translation>
    </message>
    <message>
        <source>Move to Tanda</source>
        <translation>Déplacer vers la tanda</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nom</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nom :</translation>
    </message>
    <message>
        <source>New Tanda</source>
        <translation>Nouvelle tanda</translation>
    </message>
    <message>
        <source>No session selected.</source>
        <translation>Aucune session sélectionnée.</translation>
    </message>
    <message>
        <source>No traktor_nowplaying process found, but port {0} is still in use.
Another application may be occupying that port.</source>
        <translation>Aucun processus traktor_nowplaying trouvé, mais le port {0} est toujours utilisé.
Une autre application occupe peut-être ce port.</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activé</translation>
    </message>
    <message>
        <source>Only needed when asked to help diagnose a problem. Written to
a log file in the application&apos;s data folder, not the console.</source>
        <translation>Utile seulement si l’on vous demande d’aider à diagnostiquer un problème. Écrit dans
un fichier journal du dossier de données de l’application, pas dans la console.</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Ouvrir le dossier parent</translation>
    </message>
    <message>
        <source>Opens a small local mirror of the Now Playing display.</source>
        <translation>Ouvre une petite copie locale de l’affichage « Lecture en cours ».</translation>
    </message>
    <message>
        <source>Orchestra</source>
        <translation>Orchestre</translation>
    </message>
    <message>
        <source>Orchestra images folder:</source>
        <translation>Dossier des images d’orchestres :</translation>
    </message>
    <message>
        <source>Permanently delete this session database?

{0}</source>
        <translation>Supprimer définitivement cette base de données de session ?

{0}</translation>
    </message>
    <message>
        <source>Port {0} is already in use.</source>
        <translation>Le port {0} est déjà utilisé.</translation>
    </message>
    <message>
        <source>Probe</source>
        <translation>Tester</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualiser</translation>
    </message>
    <message>
        <source>Regex</source>
        <translation>Regex</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Retirer</translation>
    </message>
    <message>
        <source>Remove Track</source>
        <translation>Retirer la piste</translation>
    </message>
    <message>
        <source>Remove this track from the session?</source>
        <translation>Retirer cette piste de la session ?</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renommer</translation>
    </message>
    <message>
        <source>Rename Failed</source>
        <translation>Échec du renommage</translation>
    </message>
    <message>
        <source>Rename Session</source>
        <translation>Renommer la session</translation>
    </message>
    <message>
        <source>Rename Tanda</source>
        <translation>Renommer la tanda</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Renommer…</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Remplacer</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Rapport</translation>
    </message>
    <message>
        <source>Resolve</source>
        <translation>Identifier</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Redémarrer</translation>
    </message>
    <message>
        <source>Restart Listener</source>
        <translation>Redémarrer la source</translation>
    </message>
    <message>
        <source>Restart the listener to apply</source>
        <translation>Redémarrez la source pour appliquer</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Reveal in Finder</source>
        <translation>Afficher dans le Finder</translation>
    </message>
    <message>
        <source>Rules are applied to track title and orchestra name before display.</source>
        <translation>Les règles s’appliquent au titre de la piste et au nom de l’orchestre avant l’affichage.</translation>
    </message>
    <message>
        <source>Run Setup &amp;Wizard…</source>
        <translation>Lancer l’&amp;assistant de configuration…</translation>
    </message>
    <message>
        <source>Select Traktor HTML export</source>
        <translation>Choisir l’export HTML de Traktor</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Choisir un dossier</translation>
    </message>
    <message>
        <source>Session files folder:</source>
        <translation>Dossier des fichiers de session :</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Configuration</translation>
    </message>
    <message>
        <source>Show Mini View</source>
        <translation>Afficher la mini-vue</translation>
    </message>
    <message>
        <source>Show application credits in welcome message:</source>
        <translation>Afficher les crédits de l’application dans le message d’accueil :</translation>
    </message>
    <message>
        <source>Show in File Explorer</source>
        <translation>Afficher dans l’Explorateur de fichiers</translation>
    </message>
    <message>
        <source>Singers</source>
        <translation>Chanteurs</translation>
    </message>
    <message>
        <source>Skipped {0} unreadable file(s).</source>
        <translation>{0} fichier(s) illisible(s) ignoré(s).</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Statistiques</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>État</translation>
    </message>
    <message>
        <source>Tandas</source>
        <translation>Tandas</translation>
    </message>
    <message>
        <source>Tango</source>
        <translation>Tango</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Texte</translation>
    </message>
    <message>
        <source>Text Transformation Rules</source>
        <translation>Règles de transformation du texte</translation>
    </message>
    <message>
        <source>The Traktor listener failed to start.</source>
        <translation>La source Traktor n’a pas pu démarrer.</translation>
    </message>
    <message>
        <source>The broadcast port is already in use — this usually happens when the previous session did not exit cleanly.

To recover:
1. In Traktor, turn off the broadcast (click off the flashing blue antenna icon in the &quot;Audio Recorder&quot; section).
2. Quit the Soravel app.
3. Wait a few seconds, then relaunch the Soravel app.</source>
        <translation>Le port de diffusion est déjà utilisé — cela arrive généralement quand la session précédente ne s’est pas terminée proprement.

Pour rétablir la situation :
1. Dans Traktor, coupez la diffusion (cliquez sur l’icône d’antenne bleue clignotante de la section « Audio Recorder » pour l’éteindre).
2. Quittez l’application Soravel.
3. Attendez quelques secondes, puis relancez l’application Soravel.</translation>
    </message>
    <message>
        <source>The following tanda(s) still contain tracks. Delete them anyway?

{0}</source>
        <translation>Les tanda(s) suivante(s) contiennent encore des pistes. Les supprimer quand même ?

{0}</translation>
    </message>
    <message>
        <source>The live session can&apos;t be deleted while recording.</source>
        <translation>La session en direct ne peut pas être supprimée pendant l’enregistrement.</translation>
    </message>
    <message>
        <source>The live session can&apos;t be renamed while recording.</source>
        <translation>La session en direct ne peut pas être renommée pendant l’enregistrement.</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Titre :</translation>
    </message>
    <message>
        <source>Title…</source>
        <translation>Titre…</translation>
    </message>
    <message>
        <source>Top Orchestras</source>
        <translation>Orchestres les plus joués</translation>
    </message>
    <message>
        <source>Track — title, orchestra, genre, singers and year</source>
        <translation>Piste — titre, orchestre, genre, chanteurs et année</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Pistes</translation>
    </message>
    <message>
        <source>Traktor</source>
        <translation>Traktor</translation>
    </message>
    <message>
        <source>Traktor Broadcast</source>
        <translation>Diffusion Traktor</translation>
    </message>
    <message>
        <source>Traktor Listener</source>
        <translation>Source Traktor</translation>
    </message>
    <message>
        <source>Traktor Metadata</source>
        <translation>Métadonnées Traktor</translation>
    </message>
    <message>
        <source>Traktor NML: {0}</source>
        <translation>Traktor NML : {0}</translation>
    </message>
    <message>
        <source>Traktor broadcast: could not start traktor_nowplaying: {0}</source>
        <translation>Diffusion Traktor : impossible de lancer traktor_nowplaying : {0}</translation>
    </message>
    <message>
        <source>Traktor broadcast: traktor_nowplaying exited immediately. {0}</source>
        <translation>Diffusion Traktor : traktor_nowplaying s’est arrêté aussitôt. {0}</translation>
    </message>
    <message>
        <source>Traktor metadata</source>
        <translation>Métadonnées Traktor</translation>
    </message>
    <message>
        <source>Traktor: no file path configured</source>
        <translation>Traktor : aucun chemin de fichier configuré</translation>
    </message>
    <message>
        <source>Traktor: {0}</source>
        <translation>Traktor : {0}</translation>
    </message>
    <message>
        <source>Treat “La Cumparsita” as closing tanda:</source>
        <translation>Traiter « La Cumparsita » comme tanda de clôture :</translation>
    </message>
    <message>
        <source>Unblackout</source>
        <translation>Rétablir l’affichage</translation>
    </message>
    <message>
        <source>Unmark as Cortina</source>
        <translation>Ne plus marquer comme cortina</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Sans titre</translation>
    </message>
    <message>
        <source>Use Traktor Metadata</source>
        <translation>Utiliser les métadonnées Traktor</translation>
    </message>
    <message>
        <source>Use yyyy-mm-dd or a 4-digit year.</source>
        <translation>Utilisez aaaa-mm-jj ou une année à 4 chiffres.</translation>
    </message>
    <message>
        <source>Vals</source>
        <translation>Vals</translation>
    </message>
    <message>
        <source>Verbose diagnostic logging:</source>
        <translation>Journal de diagnostic détaillé :</translation>
    </message>
    <message>
        <source>Open log folder</source>
        <translation>Ouvrir le dossier des journaux</translation>
    </message>
    <message>
        <source>VirtualDJ</source>
        <translation>VirtualDJ</translation>
    </message>
    <message>
        <source>VirtualDJ HTTP: {0}</source>
        <translation>VirtualDJ HTTP : {0}</translation>
    </message>
    <message>
        <source>VirtualDJ data</source>
        <translation>Données VirtualDJ</translation>
    </message>
    <message>
        <source>VirtualDJ: {0}</source>
        <translation>VirtualDJ : {0}</translation>
    </message>
    <message>
        <source>Welcome Message</source>
        <translation>Message d’accueil</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Année</translation>
    </message>
    <message>
        <source>Year must be 4 digits.</source>
        <translation>L’année doit comporter 4 chiffres.</translation>
    </message>
    <message>
        <source>separated</source>
        <translation>séparées</translation>
    </message>
    <message>
        <source>tandas</source>
        <translation>tandas</translation>
    </message>
    <message>
        <source>tracks</source>
        <translation>pistes</translation>
    </message>
    <message>
        <source>traktor_nowplaying appears to already be running on port {0}.
This usually means the previous session did not exit cleanly.

Force terminate the stale process?</source>
        <translation>traktor_nowplaying semble déjà tourner sur le port {0}.
Cela signifie généralement que la session précédente ne s’est pas terminée proprement.

Forcer l’arrêt de l’ancien processus ?</translation>
    </message>
    <message>
        <source>{0} listener failed to start:

{1}</source>
        <translation>La source {0} n’a pas pu démarrer :

{1}</translation>
    </message>
    <message>
        <source>{0} tandas</source>
        <translation>{0} tandas</translation>
    </message>
    <message>
        <source>{0} tracks</source>
        <translation>{0} pistes</translation>
    </message>
    <message>
        <source>● Live — {0}</source>
        <translation>● En direct — {0}</translation>
    </message>
    <message>
        <source>● {0}</source>
        <translation>● {0}</translation>
    </message>
    <message>
        <source>Soravel — tanda display for milongas</source>
        <translation>Soravel — affichage des tandas pour les milongas</translation>
    </message>
    <message>
        <source>internal error — see log</source>
        <translation>erreur interne — voir le journal</translation>
    </message>
    <message>
        <source>An import is already running. Wait for it to finish or cancel it first.</source>
        <translation>Une importation est déjà en cours. Attendez qu’elle se termine ou annulez-la d’abord.</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Français</source>
        <translation>Français</translation>
    </message>
    <message>
        <source>Español</source>
        <translation>Español</translation>
    </message>
    <message>
        <source>How column filters (double-click a header, e.g. in the Milongas
tab&apos;s Tandas view) read typed text. Glob: plain text is found
anywhere, a pattern with its own *, ? or [..] must match the whole
value. Regex: searched anywhere. Invalid patterns match as plain text.</source>
        <translation>Comment les filtres de colonne (double-cliquez sur un en-tête, p. ex. dans la vue
Tandas de l’onglet Milongas) lisent le texte saisi. Glob : un texte simple est
trouvé partout, un motif avec ses propres *, ? ou [..] doit correspondre à toute
la valeur. Regex : cherchée partout. Un motif non valide est lu comme texte simple.</translation>
    </message>
    <message>
        <source>The database file does not exist:
{0}</source>
        <translation>Le fichier de base de données n’existe pas :
{0}</translation>
    </message>
    <message>
        <source>The database path is not a file:
{0}</source>
        <translation>Le chemin de la base de données n’est pas un fichier :
{0}</translation>
    </message>
    <message>
        <source>The database file cannot be read:
{0}</source>
        <translation>Le fichier de base de données ne peut pas être lu :
{0}</translation>
    </message>
    <message>
        <source>The database file cannot be used: {0}</source>
        <translation>Le fichier de base de données est inutilisable : {0}</translation>
    </message>
    <message>
        <source>The log folder could not be opened:
{0}</source>
        <translation>Le dossier des journaux n’a pas pu être ouvert :
{0}</translation>
    </message>
    <message>
        <source>Settings not saved: {0}</source>
        <translation>Réglages non enregistrés : {0}</translation>
    </message>
    <message>
        <source>Edit Failed</source>
        <translation>Échec de la modification</translation>
    </message>
    <message>
        <source>Some Deletions Failed</source>
        <translation>Certaines suppressions ont échoué</translation>
    </message>
    <message>
        <source>Cumparsita</source>
        <translation>Cumparsita</translation>
    </message>
    <message>
        <source>Clear the date</source>
        <translation>Effacer la date</translation>
    </message>
    <message>
        <source>Use yyyy-mm-dd.</source>
        <translation>Utilisez aaaa-mm-jj.</translation>
    </message>
    <message>
        <source>Merge Tandas</source>
        <translation>Fusionner les tandas</translation>
    </message>
    <message>
        <source>Merge “{0}” into “{1}”? This cannot be undone.</source>
        <translation>Fusionner « {0} » dans « {1} » ? Cette opération est irréversible.</translation>
    </message>
    <message>
        <source>Move every track of {0} into {1}? The emptied tanda(s) are deleted.</source>
        <translation>Déplacer toutes les pistes de {0} dans {1} ? Les tandas vidées sont supprimées.</translation>
    </message>
    <message>
        <source>An import is already running.</source>
        <translation>Une importation est déjà en cours.</translation>
    </message>
    <message>
        <source>Broadcast (Audio Recorder)</source>
        <translation>Diffusion (Audio Recorder)</translation>
    </message>
    <message>
        <source>Choose the file Traktor writes.</source>
        <translation>Choisissez le fichier que Traktor écrit.</translation>
    </message>
    <message>
        <source>Discography: “Tango Discographies” by Sean Ericson (MIT licence)</source>
        <translation>Discographie : « Tango Discographies » de Sean Ericson (licence MIT)</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Fichier :</translation>
    </message>
    <message>
        <source>History playlist (NML)</source>
        <translation>Liste d’historique (NML)</translation>
    </message>
    <message>
        <source>Importing Traktor metadata…</source>
        <translation>Importation des métadonnées Traktor…</translation>
    </message>
    <message>
        <source>Now-playing text file</source>
        <translation>Fichier texte du morceau en cours</translation>
    </message>
    <message>
        <source>Select the file Traktor writes</source>
        <translation>Choisir le fichier que Traktor écrit</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Session</translation>
    </message>
    <message>
        <source>The cycle changed before the current tanda: the carousel starts again.</source>
        <translation>Le cycle a changé avant la tanda en cours : le carrousel recommence.</translation>
    </message>
    <message>
        <source>The session file could not be renamed to {0}; it keeps its name:
{1}</source>
        <translation>Le fichier de session n’a pas pu être renommé en {0} ; il garde son nom :
{1}</translation>
    </message>
    <message>
        <source>This evening could not be closed in its session file; {0} track(s) could not be written and are listed in the log. The file keeps its name:
{1}</source>
        <translation>Cette soirée n’a pas pu être close dans son fichier de session ; {0} morceau(x) n’ont pas pu être écrits et figurent dans le journal. Le fichier garde son nom :
{1}</translation>
    </message>
    <message>
        <source>Track source:</source>
        <translation>Source des morceaux :</translation>
    </message>
    <message>
        <source>Traktor broadcast: the broadcast port must be a number from 1 to 65535, not {0}. Change it in the listener settings.</source>
        <translation>Diffusion Traktor : le port de diffusion doit être un nombre de 1 à 65535, pas {0}. Modifiez-le dans les réglages de la source.</translation>
    </message>
    <message>
        <source>Traktor broadcast: traktor_nowplaying keeps stopping ({0} times within {1} minutes) and is not started again; no tracks are received. {2}</source>
        <translation>Diffusion Traktor : traktor_nowplaying s’arrête sans cesse ({0} fois en {1} minutes) et n’est plus relancé ; aucun morceau n’est reçu. {2}</translation>
    </message>
    <message>
        <source>hidden</source>
        <translation>masqué</translation>
    </message>
    <message>
        <source>instrumental</source>
        <translation>instrumental</translation>
    </message>
    <message>
        <source>⚠ Session file had disappeared and was recreated at {0} (see log)</source>
        <translation>⚠ Le fichier de session avait disparu et a été recréé dans {0} (voir le journal)</translation>
    </message>
    <message>
        <source>⚠ Session file not writable: {0} track(s) waiting, retrying (see log)</source>
        <translation>⚠ Fichier de session non inscriptible : {0} morceau(x) en attente, nouvel essai (voir le journal)</translation>
    </message>
    <message>
        <source>Carousel</source>
        <translation>Carrousel</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Morceau</translation>
    </message>
    <message>
        <source>Artwork</source>
        <translation>Pochette</translation>
    </message>
    <message>
        <source>Clock</source>
        <translation>Horloge</translation>
    </message>
</context>
</TS>
