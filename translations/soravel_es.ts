<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>soravel</name>
    <message>
        <source>Soravel — Control</source>
        <translation>Soravel — Control</translation>
    </message>
    <message>
        <source>Soravel — Now Playing</source>
        <translation>Soravel — Reproduciendo ahora</translation>
    </message>
    <message>
        <source>build {0}</source>
        <translation>build {0}</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Preferences…</source>
        <translation>&amp;Preferencias…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ver</translation>
    </message>
    <message>
        <source>Show &amp;Display Window</source>
        <translation>Mostrar la ventana de &amp;visualización</translation>
    </message>
    <message>
        <source>TDJ name:</source>
        <translation>Nombre del TDJ:</translation>
    </message>
    <message>
        <source>Enter DJ name…</source>
        <translation>Introduzca el nombre del DJ…</translation>
    </message>
    <message>
        <source>Now Playing Window</source>
        <translation>Ventana Reproduciendo ahora</translation>
    </message>
    <message>
        <source>&quot;Now Playing&quot; window hidden</source>
        <translation>Ventana «Reproduciendo ahora» oculta</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>Ocultar</translation>
    </message>
    <message>
        <source>Show</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>Pantalla completa</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>◄ Prev Screen</source>
        <translation>◄ Pantalla anterior</translation>
    </message>
    <message>
        <source>Next Screen ►</source>
        <translation>Pantalla siguiente ►</translation>
    </message>
    <message>
        <source>Text zoom:</source>
        <translation>Zoom del texto:</translation>
    </message>
    <message>
        <source>Preferences…</source>
        <translation>Preferencias…</translation>
    </message>
    <message>
        <source>Drag panes to move · Drag corners to resize · Right-click to show/hide</source>
        <translation>Arrastre los paneles para moverlos · Arrastre las esquinas para cambiar su tamaño · Clic derecho para mostrar/ocultar</translation>
    </message>
    <message>
        <source>Tanda: {0}  (#{1})</source>
        <translation>Tanda: {0}  (n° {1})</translation>
    </message>
    <message>
        <source>Listener</source>
        <translation>Fuente</translation>
    </message>
    <message>
        <source>● Stopped</source>
        <translation>● Detenida</translation>
    </message>
    <message>
        <source>● Running</source>
        <translation>● En marcha</translation>
    </message>
    <message>
        <source>● Error</source>
        <translation>● Error</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Detener</translation>
    </message>
    <message>
        <source>Hide from display</source>
        <translation>Ocultar de la pantalla</translation>
    </message>
    <message>
        <source>Show on display</source>
        <translation>Mostrar en pantalla</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Preferencias</translation>
    </message>
    <message>
        <source>Venue:</source>
        <translation>Lugar:</translation>
    </message>
    <message>
        <source>Enter venue name…</source>
        <translation>Introduzca el nombre del lugar…</translation>
    </message>
    <message>
        <source>Milonga name:</source>
        <translation>Nombre de la milonga:</translation>
    </message>
    <message>
        <source>Enter milonga name…</source>
        <translation>Introduzca el nombre de la milonga…</translation>
    </message>
    <message>
        <source>Listeners</source>
        <translation>Fuentes</translation>
    </message>
    <message>
        <source>Tanda Cycle</source>
        <translation>Ciclo de tandas</translation>
    </message>
    <message>
        <source>Matching</source>
        <translation>Coincidencia</translation>
    </message>
    <message>
        <source>Database</source>
        <translation>Base de datos</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Active listener:</source>
        <translation>Fuente activa:</translation>
    </message>
    <message>
        <source>Broadcast port:</source>
        <translation>Puerto de emisión:</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Añadir</translation>
    </message>
    <message>
        <source>Browse…</source>
        <translation>Examinar…</translation>
    </message>
    <message>
        <source>Minimum match score (0–100):</source>
        <translation>Puntuación mínima de coincidencia (0–100):</translation>
    </message>
    <message>
        <source>Database file:</source>
        <translation>Archivo de base de datos:</translation>
    </message>
    <message>
        <source>System default</source>
        <translation>Predeterminado del sistema</translation>
    </message>
    <message>
        <source>Language:</source>
        <translation>Idioma:</translation>
    </message>
    <message>
        <source>Restart the Soravel app to apply the language change.</source>
        <translation>Reinicie la aplicación Soravel para aplicar el cambio de idioma.</translation>
    </message>
    <message>
        <source>Select file</source>
        <translation>Seleccionar archivo</translation>
    </message>
    <message>
        <source>About Soravel</source>
        <translation>Acerca de Soravel</translation>
    </message>
    <message>
        <source>• Tanda Display</source>
        <translation>• Pantalla de tandas</translation>
    </message>
    <message>
        <source>The tanda display for your milonga. Soravel puts the song playing right now on a screen the whole floor can see — so every dancer knows the tanda.</source>
        <translation>La pantalla de tandas para su milonga. Soravel muestra el tema que suena en este momento en una pantalla que toda la pista puede ver — así cada bailarín conoce la tanda.</translation>
    </message>
    <message>
        <source>Version {0}</source>
        <translation>Versión {0}</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Welcome to our milonga</source>
        <translation>Bienvenidos a nuestra milonga</translation>
    </message>
    <message>
        <source>Welcome at {0}</source>
        <translation>Bienvenidos a {0}</translation>
    </message>
    <message>
        <source>DJ tonight: {0}</source>
        <translation>DJ esta noche: {0}</translation>
    </message>
    <message>
        <source>Tonight for the {0} we welcome {1}</source>
        <translation>Esta noche en la {0} damos la bienvenida a {1}</translation>
    </message>
    <message>
        <source>Soravel — Setup</source>
        <translation>Soravel — Configuración</translation>
    </message>
    <message>
        <source>Skip Setup</source>
        <translation>Omitir la configuración</translation>
    </message>
    <message>
        <source>← Back</source>
        <translation>← Atrás</translation>
    </message>
    <message>
        <source>Next →</source>
        <translation>Siguiente →</translation>
    </message>
    <message>
        <source>Finish</source>
        <translation>Finalizar</translation>
    </message>
    <message>
        <source>Step {0} of {1}</source>
        <translation>Paso {0} de {1}</translation>
    </message>
    <message>
        <source>Welcome to Soravel</source>
        <translation>Bienvenido a Soravel</translation>
    </message>
    <message>
        <source>Soravel shows the song currently played by your DJ application —
the perfect tanda display for milonga events.

This wizard will guide you through a quick initial setup.</source>
        <translation>Soravel muestra el tema que suena en su aplicación de DJ —
la pantalla de tandas perfecta para las milongas.

Este asistente le guiará en una breve configuración inicial.</translation>
    </message>
    <message>
        <source>Select your preferred language</source>
        <translation>Seleccione su idioma preferido</translation>
    </message>
    <message>
        <source>Choose your DJ application</source>
        <translation>Elija su aplicación de DJ</translation>
    </message>
    <message>
        <source>Review the tanda cycle</source>
        <translation>Revise el ciclo de tandas</translation>
    </message>
    <message>
        <source>Select Language</source>
        <translation>Seleccionar idioma</translation>
    </message>
    <message>
        <source>Choose the language for the interface.</source>
        <translation>Elija el idioma de la interfaz.</translation>
    </message>
    <message>
        <source>The selected language will be applied to the following steps.</source>
        <translation>El idioma seleccionado se aplicará a los pasos siguientes.</translation>
    </message>
    <message>
        <source>Select DJ Application</source>
        <translation>Seleccionar la aplicación de DJ</translation>
    </message>
    <message>
        <source>No DJ application was detected. Please select one manually.</source>
        <translation>No se detectó ninguna aplicación de DJ. Seleccione una manualmente.</translation>
    </message>
    <message>
        <source>One DJ application was detected on this computer.</source>
        <translation>Se detectó una aplicación de DJ en este equipo.</translation>
    </message>
    <message>
        <source>Several DJ applications were detected — choose the one you use.</source>
        <translation>Se detectaron varias aplicaciones de DJ — elija la que utiliza.</translation>
    </message>
    <message>
        <source>detected on this machine</source>
        <translation>detectada en este equipo</translation>
    </message>
    <message>
        <source>Current Track</source>
        <translation>Pista actual</translation>
    </message>
    <message>
        <source>Show the now-playing display with the current track</source>
        <translation>Mostrar la pantalla «Reproduciendo ahora» con la pista actual</translation>
    </message>
    <message>
        <source>Cortinas in the tanda list:</source>
        <translation>Cortinas en la lista de tandas:</translation>
    </message>
    <message>
        <source>Add cortinas at the end of last tanda</source>
        <translation>Añadir las cortinas al final de la última tanda</translation>
    </message>
    <message>
        <source>Use cortinas as tanda separators</source>
        <translation>Usar las cortinas como separadores de tandas</translation>
    </message>
    <message>
        <source>A milonga is organised in tandas separated by cortinas.
The cycle below defines the sequence of tanda genres.
Double-click a genre to change it. Drag rows to reorder.</source>
        <translation>Una milonga se organiza en tandas separadas por cortinas.
El ciclo de abajo define la secuencia de géneros de las tandas.
Haga doble clic en un género para cambiarlo. Arrastre las filas para reordenarlas.</translation>
    </message>
    <message>
        <source>#</source>
        <translation>N.º</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>A&amp;yuda</translation>
    </message>
    <message>
        <source>(not found)</source>
        <translation>(no encontrado)</translation>
    </message>
    <message>
        <source>1 tanda</source>
        <translation>1 tanda</translation>
    </message>
    <message>
        <source>1 track</source>
        <translation>1 pista</translation>
    </message>
    <message>
        <source>A session file with that name already exists.</source>
        <translation>Ya existe un archivo de sesión con ese nombre.</translation>
    </message>
    <message>
        <source>Add Tanda</source>
        <translation>Añadir tanda</translation>
    </message>
    <message>
        <source>Add an empty tanda</source>
        <translation>Añadir una tanda vacía</translation>
    </message>
    <message>
        <source>Add rule</source>
        <translation>Añadir regla</translation>
    </message>
    <message>
        <source>Artist (optional)…</source>
        <translation>Artista (opcional)…</translation>
    </message>
    <message>
        <source>Artist:</source>
        <translation>Artista:</translation>
    </message>
    <message>
        <source>Artwork — cover art of the current track</source>
        <translation>Ilustración — carátula de la pista actual</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>Automático</translation>
    </message>
    <message>
        <source>Avg Cortina</source>
        <translation>Cortina media</translation>
    </message>
    <message>
        <source>Avg Gap</source>
        <translation>Intervalo medio</translation>
    </message>
    <message>
        <source>Avg Tanda</source>
        <translation>Tanda media</translation>
    </message>
    <message>
        <source>Background Images</source>
        <translation>Imágenes de fondo</translation>
    </message>
    <message>
        <source>Blackout</source>
        <translation>Pantalla negra</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Carousel — the tanda-cycle strip (current genre centred)</source>
        <translation>Carrusel — la franja del ciclo de tandas (género actual en el centro)</translation>
    </message>
    <message>
        <source>Clock — analog clock face</source>
        <translation>Reloj — esfera analógica</translation>
    </message>
    <message>
        <source>Collection file:</source>
        <translation>Archivo de colección:</translation>
    </message>
    <message>
        <source>Copy trace as JSON</source>
        <translation>Copiar la traza como JSON</translation>
    </message>
    <message>
        <source>Correction</source>
        <translation>Corrección</translation>
    </message>
    <message>
        <source>Cortina</source>
        <translation>Cortina</translation>
    </message>
    <message>
        <source>DJ Application</source>
        <translation>Aplicación de DJ</translation>
    </message>
    <message>
        <source>DJ name</source>
        <translation>Nombre del DJ</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Decade Distribution</source>
        <translation>Distribución por década</translation>
    </message>
    <message>
        <source>Delete Failed</source>
        <translation>Error al eliminar</translation>
    </message>
    <message>
        <source>Delete Session</source>
        <translation>Eliminar sesión</translation>
    </message>
    <message>
        <source>Delete Tanda</source>
        <translation>Eliminar tanda</translation>
    </message>
    <message>
        <source>Delete session database</source>
        <translation>Eliminar la base de datos de la sesión</translation>
    </message>
    <message>
        <source>Remove sessions with one tanda or less</source>
        <translation>Eliminar las sesiones con una tanda o menos</translation>
    </message>
    <message>
        <source>Remove Small Sessions</source>
        <translation>Eliminar sesiones pequeñas</translation>
    </message>
    <message>
        <source>There are no sessions with one tanda or less.</source>
        <translation>No hay sesiones con una tanda o menos.</translation>
    </message>
    <message>
        <source>Permanently delete {0} session(s) with one tanda or less?</source>
        <translation>¿Eliminar permanentemente {0} sesión(es) con una tanda o menos?</translation>
    </message>
    <message>
        <source>Delete the selected tanda(s)</source>
        <translation>Eliminar la(s) tanda(s) seleccionada(s)</translation>
    </message>
    <message>
        <source>Delete this tanda and all of its tracks?</source>
        <translation>¿Eliminar esta tanda y todas sus pistas?</translation>
    </message>
    <message>
        <source>Dismiss</source>
        <translation>Descartar</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Pantalla</translation>
    </message>
    <message>
        <source>Display Overlays</source>
        <translation>Superposiciones de la pantalla</translation>
    </message>
    <message>
        <source>Drag tracks to reorder or move between tandas. Drop audio files or folders here to import.</source>
        <translation>Arrastre las pistas para reordenarlas o moverlas entre tandas. Suelte aquí archivos o carpetas de audio para importarlos.</translation>
    </message>
    <message>
        <source>Duration</source>
        <translation>Duración</translation>
    </message>
    <message>
        <source>Edit Metadata…</source>
        <translation>Editar metadatos…</translation>
    </message>
    <message>
        <source>Edit Track</source>
        <translation>Editar pista</translation>
    </message>
    <message>
        <source>Empty tanda</source>
        <translation>Tanda vacía</translation>
    </message>
    <message>
        <source>Event</source>
        <translation>Evento</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>Exportar</translation>
    </message>
    <message>
        <source>Export Failed</source>
        <translation>Error al exportar</translation>
    </message>
    <message>
        <source>Export Session</source>
        <translation>Exportar sesión</translation>
    </message>
    <message>
        <source>Failed to terminate process(es): {0}</source>
        <translation>No se pudo terminar el/los proceso(s): {0}</translation>
    </message>
    <message>
        <source>File name:</source>
        <translation>Nombre del archivo:</translation>
    </message>
    <message>
        <source>Filter pattern:</source>
        <translation>Patrón de filtro:</translation>
    </message>
    <message>
        <source>Find</source>
        <translation>Buscar</translation>
    </message>
    <message>
        <source>General</source>
        <translation>General</translation>
    </message>
    <message>
        <source>Genre</source>
        <translation>Género</translation>
    </message>
    <message>
        <source>Genre Breakdown</source>
        <translation>Desglose por género</translation>
    </message>
    <message>
        <source>Genre must be one of: {0}</source>
        <translation>El género debe ser uno de estos: {0}</translation>
    </message>
    <message>
        <source>Genre:</source>
        <translation>Género:</translation>
    </message>
    <message>
        <source>Glob</source>
        <translation>Glob</translation>
    </message>
    <message>
        <source>Hide Mini View</source>
        <translation>Ocultar la minivista</translation>
    </message>
    <message>
        <source>History directory:</source>
        <translation>Carpeta del historial:</translation>
    </message>
    <message>
        <source>Image opacity:</source>
        <translation>Opacidad de la imagen:</translation>
    </message>
    <message>
        <source>Cover art source:</source>
        <translation>Origen de la ilustración:</translation>
    </message>
    <message>
        <source>Disabled (no artwork)</source>
        <translation>Desactivado (sin ilustración)</translation>
    </message>
    <message>
        <source>Orchestra folder only</source>
        <translation>Solo la carpeta de orquestas</translation>
    </message>
    <message>
        <source>Track cover art only</source>
        <translation>Solo la carátula de la pista</translation>
    </message>
    <message>
        <source>Orchestra, then track</source>
        <translation>Orquesta, luego pista</translation>
    </message>
    <message>
        <source>Track, then orchestra</source>
        <translation>Pista, luego orquesta</translation>
    </message>
    <message>
        <source>Import</source>
        <translation>Importar</translation>
    </message>
    <message>
        <source>Import Failed</source>
        <translation>Error al importar</translation>
    </message>
    <message>
        <source>Import Metadata as HTML</source>
        <translation>Importar metadatos desde HTML</translation>
    </message>
    <message>
        <source>Import failed: {0}</source>
        <translation>Error al importar: {0}</translation>
    </message>
    <message>
        <source>Imported {0} track(s).</source>
        <translation>Se importaron {0} pista(s).</translation>
    </message>
    <message>
        <source>Imported {0} tracks from Traktor metadata.</source>
        <translation>Se importaron {0} pistas desde los metadatos de Traktor.</translation>
    </message>
    <message>
        <source>Importing…</source>
        <translation>Importando…</translation>
    </message>
    <message>
        <source>Invalid Date</source>
        <translation>Fecha no válida</translation>
    </message>
    <message>
        <source>Invalid Genre</source>
        <translation>Género no válido</translation>
    </message>
    <message>
        <source>Invalid Year</source>
        <translation>Año no válido</translation>
    </message>
    <message>
        <source>Last Tanda</source>
        <translation>Última tanda</translation>
    </message>
    <message>
        <source>Last tanda</source>
        <translation>Última tanda</translation>
    </message>
    <message>
        <source>Layout</source>
        <translation>Diseño</translation>
    </message>
    <message>
        <source>Learn from corrections:</source>
        <translation>Aprender de las correcciones:</translation>
    </message>
    <message>
        <source>Leave blank to use the default: new sessions are recorded
locally; past sessions are still browsed/exported from
Documents/Soravel Sessions. Set a folder here to use it
for both.</source>
        <translation>Déjelo vacío para usar el valor predeterminado: las sesiones nuevas se graban
localmente; las sesiones pasadas se siguen consultando/exportando desde
Documents/Soravel Sessions. Indique aquí una carpeta para usarla
para ambas.</translation>
    </message>
    <message>
        <source>Listener Error</source>
        <translation>Error de la fuente</translation>
    </message>
    <message>
        <source>Live</source>
        <translation>En vivo</translation>
    </message>
    <message>
        <source>Local Preview</source>
        <translation>Vista previa local</translation>
    </message>
    <message>
        <source>Lookup</source>
        <translation>Búsqueda</translation>
    </message>
    <message>
        <source>Mark as Cortina</source>
        <translation>Marcar como cortina</translation>
    </message>
    <message>
        <source>Max</source>
        <translation>Máx.</translation>
    </message>
    <message>
        <source>Merge with Next</source>
        <translation>Combinar con la siguiente</translation>
    </message>
    <message>
        <source>Merge with Previous</source>
        <translation>Combinar con la anterior</translation>
    </message>
    <message>
        <source>Milonga</source>
        <translation>Milonga</translation>
    </message>
    <message>
        <source>Soravel — Debug Console</source>
        <translation>Soravel — Consola de depuración</translation>
    </message>
    <message>
        <source>Soravel — Mini View</source>
        <translation>Soravel — Minivista</translation>
    </message>
    <message>
        <source>Milongas</source>
        <translation>Milongas</translation>
    </message>
    <message>
        <source>Move to Tanda</source>
        <translation>Mover a la tanda</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>Nombre</translation>
    </message>
    <message>
        <source>Name:</source>
        <translation>Nombre:</translation>
    </message>
    <message>
        <source>New Tanda</source>
        <translation>Nueva tanda</translation>
    </message>
    <message>
        <source>No session selected.</source>
        <translation>No hay ninguna sesión seleccionada.</translation>
    </message>
    <message>
        <source>No traktor_nowplaying process found, but port {0} is still in use.
Another application may be occupying that port.</source>
        <translation>No se encontró ningún proceso traktor_nowplaying, pero el puerto {0} sigue en uso.
Es posible que otra aplicación esté ocupando ese puerto.</translation>
    </message>
    <message>
        <source>On</source>
        <translation>Activado</translation>
    </message>
    <message>
        <source>Only needed when asked to help diagnose a problem. Written to
a log file in the application&apos;s data folder, not the console.</source>
        <translation>Solo hace falta cuando se le pide ayuda para diagnosticar un problema. Se escribe en
un archivo de registro de la carpeta de datos de la aplicación, no en la consola.</translation>
    </message>
    <message>
        <source>Open Containing Folder</source>
        <translation>Abrir la carpeta contenedora</translation>
    </message>
    <message>
        <source>Opens a small local mirror of the Now Playing display.</source>
        <translation>Abre una pequeña copia local de la pantalla «Reproduciendo ahora».</translation>
    </message>
    <message>
        <source>Orchestra</source>
        <translation>Orquesta</translation>
    </message>
    <message>
        <source>Orchestra images folder:</source>
        <translation>Carpeta de imágenes de orquestas:</translation>
    </message>
    <message>
        <source>Permanently delete this session database?

{0}</source>
        <translation>¿Eliminar permanentemente esta base de datos de sesión?

{0}</translation>
    </message>
    <message>
        <source>Port {0} is already in use.</source>
        <translation>El puerto {0} ya está en uso.</translation>
    </message>
    <message>
        <source>Probe</source>
        <translation>Probar</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Regex</source>
        <translation>Regex</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Quitar</translation>
    </message>
    <message>
        <source>Remove Track</source>
        <translation>Quitar pista</translation>
    </message>
    <message>
        <source>Remove this track from the session?</source>
        <translation>¿Quitar esta pista de la sesión?</translation>
    </message>
    <message>
        <source>Rename</source>
        <translation>Renombrar</translation>
    </message>
    <message>
        <source>Rename Failed</source>
        <translation>Error al renombrar</translation>
    </message>
    <message>
        <source>Rename Session</source>
        <translation>Renombrar sesión</translation>
    </message>
    <message>
        <source>Rename Tanda</source>
        <translation>Renombrar tanda</translation>
    </message>
    <message>
        <source>Rename…</source>
        <translation>Renombrar…</translation>
    </message>
    <message>
        <source>Replace</source>
        <translation>Reemplazar</translation>
    </message>
    <message>
        <source>Report</source>
        <translation>Informe</translation>
    </message>
    <message>
        <source>Resolve</source>
        <translation>Identificar</translation>
    </message>
    <message>
        <source>Restart</source>
        <translation>Reiniciar</translation>
    </message>
    <message>
        <source>Restart Listener</source>
        <translation>Reiniciar la fuente</translation>
    </message>
    <message>
        <source>Restart the listener to apply</source>
        <translation>Reinicie la fuente para aplicar</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Reintentar</translation>
    </message>
    <message>
        <source>Reveal in Finder</source>
        <translation>Mostrar en el Finder</translation>
    </message>
    <message>
        <source>Rules are applied to track title and orchestra name before display.</source>
        <translation>Las reglas se aplican al título de la pista y al nombre de la orquesta antes de mostrarlos.</translation>
    </message>
    <message>
        <source>Run Setup &amp;Wizard…</source>
        <translation>Ejecutar el &amp;asistente de configuración…</translation>
    </message>
    <message>
        <source>Select Traktor HTML export</source>
        <translation>Seleccionar la exportación HTML de Traktor</translation>
    </message>
    <message>
        <source>Select folder</source>
        <translation>Seleccionar carpeta</translation>
    </message>
    <message>
        <source>Session files folder:</source>
        <translation>Carpeta de archivos de sesión:</translation>
    </message>
    <message>
        <source>Setup</source>
        <translation>Configuración</translation>
    </message>
    <message>
        <source>Show Mini View</source>
        <translation>Mostrar la minivista</translation>
    </message>
    <message>
        <source>Show application credits in welcome message:</source>
        <translation>Mostrar los créditos de la aplicación en el mensaje de bienvenida:</translation>
    </message>
    <message>
        <source>Show in File Explorer</source>
        <translation>Mostrar en el Explorador de archivos</translation>
    </message>
    <message>
        <source>Singers</source>
        <translation>Cantores</translation>
    </message>
    <message>
        <source>Skipped {0} unreadable file(s).</source>
        <translation>Se omitieron {0} archivo(s) ilegible(s).</translation>
    </message>
    <message>
        <source>Statistics</source>
        <translation>Estadísticas</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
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
        <translation>Texto</translation>
    </message>
    <message>
        <source>Text Transformation Rules</source>
        <translation>Reglas de transformación del texto</translation>
    </message>
    <message>
        <source>The Traktor listener failed to start.</source>
        <translation>La fuente Traktor no pudo iniciarse.</translation>
    </message>
    <message>
        <source>The broadcast port is already in use — this usually happens when the previous session did not exit cleanly.

To recover:
1. In Traktor, turn off the broadcast (click off the flashing blue antenna icon in the &quot;Audio Recorder&quot; section).
2. Quit the Soravel app.
3. Wait a few seconds, then relaunch the Soravel app.</source>
        <translation>El puerto de emisión ya está en uso — esto suele ocurrir cuando la sesión anterior no se cerró correctamente.

Para solucionarlo:
1. En Traktor, desactive la emisión (haga clic en el icono azul parpadeante de la antena en la sección «Audio Recorder» para apagarlo).
2. Salga de la aplicación Soravel.
3. Espere unos segundos y vuelva a abrir la aplicación Soravel.</translation>
    </message>
    <message>
        <source>The following tanda(s) still contain tracks. Delete them anyway?

{0}</source>
        <translation>Las siguientes tanda(s) aún contienen pistas. ¿Eliminarlas de todos modos?

{0}</translation>
    </message>
    <message>
        <source>The live session can&apos;t be deleted while recording.</source>
        <translation>La sesión en vivo no se puede eliminar mientras se graba.</translation>
    </message>
    <message>
        <source>The live session can&apos;t be renamed while recording.</source>
        <translation>La sesión en vivo no se puede renombrar mientras se graba.</translation>
    </message>
    <message>
        <source>Title</source>
        <translation>Título</translation>
    </message>
    <message>
        <source>Title:</source>
        <translation>Título:</translation>
    </message>
    <message>
        <source>Title…</source>
        <translation>Título…</translation>
    </message>
    <message>
        <source>Top Orchestras</source>
        <translation>Orquestas más tocadas</translation>
    </message>
    <message>
        <source>Track — title, orchestra, genre, singers and year</source>
        <translation>Pista — título, orquesta, género, cantores y año</translation>
    </message>
    <message>
        <source>Tracks</source>
        <translation>Pistas</translation>
    </message>
    <message>
        <source>Traktor</source>
        <translation>Traktor</translation>
    </message>
    <message>
        <source>Traktor Broadcast</source>
        <translation>Emisión de Traktor</translation>
    </message>
    <message>
        <source>Traktor Listener</source>
        <translation>Fuente Traktor</translation>
    </message>
    <message>
        <source>Traktor Metadata</source>
        <translation>Metadatos de Traktor</translation>
    </message>
    <message>
        <source>Traktor NML: {0}</source>
        <translation>Traktor NML: {0}</translation>
    </message>
    <message>
        <source>Traktor broadcast: could not start traktor_nowplaying: {0}</source>
        <translation>Emisión de Traktor: no se pudo iniciar traktor_nowplaying: {0}</translation>
    </message>
    <message>
        <source>Traktor broadcast: traktor_nowplaying exited immediately. {0}</source>
        <translation>Emisión de Traktor: traktor_nowplaying terminó de inmediato. {0}</translation>
    </message>
    <message>
        <source>Traktor metadata</source>
        <translation>Metadatos de Traktor</translation>
    </message>
    <message>
        <source>Traktor: no file path configured</source>
        <translation>Traktor: no hay ninguna ruta de archivo configurada</translation>
    </message>
    <message>
        <source>Traktor: {0}</source>
        <translation>Traktor: {0}</translation>
    </message>
    <message>
        <source>Treat “La Cumparsita” as closing tanda:</source>
        <translation>Tratar «La Cumparsita» como tanda de cierre:</translation>
    </message>
    <message>
        <source>Unblackout</source>
        <translation>Restaurar la pantalla</translation>
    </message>
    <message>
        <source>Unmark as Cortina</source>
        <translation>Desmarcar como cortina</translation>
    </message>
    <message>
        <source>Untitled</source>
        <translation>Sin título</translation>
    </message>
    <message>
        <source>Use Traktor Metadata</source>
        <translation>Usar los metadatos de Traktor</translation>
    </message>
    <message>
        <source>Use yyyy-mm-dd or a 4-digit year.</source>
        <translation>Use aaaa-mm-dd o un año de 4 cifras.</translation>
    </message>
    <message>
        <source>Vals</source>
        <translation>Vals</translation>
    </message>
    <message>
        <source>Verbose diagnostic logging:</source>
        <translation>Registro de diagnóstico detallado:</translation>
    </message>
    <message>
        <source>Open log folder</source>
        <translation>Abrir la carpeta de registros</translation>
    </message>
    <message>
        <source>VirtualDJ</source>
        <translation>VirtualDJ</translation>
    </message>
    <message>
        <source>VirtualDJ HTTP: {0}</source>
        <translation>VirtualDJ HTTP: {0}</translation>
    </message>
    <message>
        <source>VirtualDJ data</source>
        <translation>Datos de VirtualDJ</translation>
    </message>
    <message>
        <source>VirtualDJ: {0}</source>
        <translation>VirtualDJ: {0}</translation>
    </message>
    <message>
        <source>Welcome Message</source>
        <translation>Mensaje de bienvenida</translation>
    </message>
    <message>
        <source>Year</source>
        <translation>Año</translation>
    </message>
    <message>
        <source>Year must be 4 digits.</source>
        <translation>El año debe tener 4 cifras.</translation>
    </message>
    <message>
        <source>separated</source>
        <translation>separadas</translation>
    </message>
    <message>
        <source>tandas</source>
        <translation>tandas</translation>
    </message>
    <message>
        <source>tracks</source>
        <translation>pistas</translation>
    </message>
    <message>
        <source>traktor_nowplaying appears to already be running on port {0}.
This usually means the previous session did not exit cleanly.

Force terminate the stale process?</source>
        <translation>traktor_nowplaying parece estar ya en ejecución en el puerto {0}.
Esto suele significar que la sesión anterior no se cerró correctamente.

¿Forzar la terminación del proceso obsoleto?</translation>
    </message>
    <message>
        <source>{0} listener failed to start:

{1}</source>
        <translation>La fuente {0} no pudo iniciarse:

{1}</translation>
    </message>
    <message>
        <source>{0} tandas</source>
        <translation>{0} tandas</translation>
    </message>
    <message>
        <source>{0} tracks</source>
        <translation>{0} pistas</translation>
    </message>
    <message>
        <source>● Live — {0}</source>
        <translation>● En vivo — {0}</translation>
    </message>
    <message>
        <source>● {0}</source>
        <translation>● {0}</translation>
    </message>
    <message>
        <source>Soravel — tanda display for milongas</source>
        <translation>Soravel — pantalla de tandas para milongas</translation>
    </message>
    <message>
        <source>internal error — see log</source>
        <translation>error interno — consulte el registro</translation>
    </message>
    <message>
        <source>An import is already running. Wait for it to finish or cancel it first.</source>
        <translation>Ya hay una importación en curso. Espere a que termine o cancélela primero.</translation>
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
        <translation>Cómo leen los filtros de columna (doble clic en un encabezado, p. ej. en la vista
Tandas de la pestaña Milongas) el texto escrito. Glob: el texto simple se busca
en cualquier parte; un patrón con sus propios *, ? o [..] debe coincidir con todo
el valor. Regex: se busca en cualquier parte. Un patrón no válido se lee como texto simple.</translation>
    </message>
    <message>
        <source>The database file does not exist:
{0}</source>
        <translation>El archivo de base de datos no existe:
{0}</translation>
    </message>
    <message>
        <source>The database path is not a file:
{0}</source>
        <translation>La ruta de la base de datos no es un archivo:
{0}</translation>
    </message>
    <message>
        <source>The database file cannot be read:
{0}</source>
        <translation>No se puede leer el archivo de base de datos:
{0}</translation>
    </message>
    <message>
        <source>The database file cannot be used: {0}</source>
        <translation>No se puede usar el archivo de base de datos: {0}</translation>
    </message>
    <message>
        <source>The log folder could not be opened:
{0}</source>
        <translation>No se pudo abrir la carpeta de registros:
{0}</translation>
    </message>
    <message>
        <source>Settings not saved: {0}</source>
        <translation>Ajustes no guardados: {0}</translation>
    </message>
    <message>
        <source>Edit Failed</source>
        <translation>Error al editar</translation>
    </message>
    <message>
        <source>Some Deletions Failed</source>
        <translation>Algunas eliminaciones fallaron</translation>
    </message>
    <message>
        <source>Cumparsita</source>
        <translation>Cumparsita</translation>
    </message>
    <message>
        <source>Clear the date</source>
        <translation>Borrar la fecha</translation>
    </message>
    <message>
        <source>Use yyyy-mm-dd.</source>
        <translation>Use aaaa-mm-dd.</translation>
    </message>
    <message>
        <source>Merge Tandas</source>
        <translation>Fusionar tandas</translation>
    </message>
    <message>
        <source>Merge “{0}” into “{1}”? This cannot be undone.</source>
        <translation>¿Fusionar «{0}» en «{1}»? Esta acción no se puede deshacer.</translation>
    </message>
    <message>
        <source>Move every track of {0} into {1}? The emptied tanda(s) are deleted.</source>
        <translation>¿Mover todas las pistas de {0} a {1}? Las tandas vaciadas se eliminan.</translation>
    </message>
    <message>
        <source>An import is already running.</source>
        <translation>Ya hay una importación en curso.</translation>
    </message>
    <message>
        <source>Broadcast (Audio Recorder)</source>
        <translation>Emisión (Audio Recorder)</translation>
    </message>
    <message>
        <source>Choose the file Traktor writes.</source>
        <translation>Elija el archivo que escribe Traktor.</translation>
    </message>
    <message>
        <source>Discography: “Tango Discographies” by Sean Ericson (MIT licence)</source>
        <translation>Discografía: «Tango Discographies» de Sean Ericson (licencia MIT)</translation>
    </message>
    <message>
        <source>File:</source>
        <translation>Archivo:</translation>
    </message>
    <message>
        <source>History playlist (NML)</source>
        <translation>Lista de historial (NML)</translation>
    </message>
    <message>
        <source>Importing Traktor metadata…</source>
        <translation>Importando los metadatos de Traktor…</translation>
    </message>
    <message>
        <source>Now-playing text file</source>
        <translation>Archivo de texto del tema en curso</translation>
    </message>
    <message>
        <source>Select the file Traktor writes</source>
        <translation>Seleccionar el archivo que escribe Traktor</translation>
    </message>
    <message>
        <source>Session</source>
        <translation>Sesión</translation>
    </message>
    <message>
        <source>The cycle changed before the current tanda: the carousel starts again.</source>
        <translation>El ciclo cambió antes de la tanda en curso: el carrusel empieza de nuevo.</translation>
    </message>
    <message>
        <source>The session file could not be renamed to {0}; it keeps its name:
{1}</source>
        <translation>No se pudo cambiar el nombre del archivo de sesión a {0}; conserva su nombre:
{1}</translation>
    </message>
    <message>
        <source>This evening could not be closed in its session file; {0} track(s) could not be written and are listed in the log. The file keeps its name:
{1}</source>
        <translation>Esta velada no se pudo cerrar en su archivo de sesión; {0} tema(s) no se pudieron escribir y figuran en el registro. El archivo conserva su nombre:
{1}</translation>
    </message>
    <message>
        <source>Track source:</source>
        <translation>Origen de los temas:</translation>
    </message>
    <message>
        <source>Traktor broadcast: the broadcast port must be a number from 1 to 65535, not {0}. Change it in the listener settings.</source>
        <translation>Emisión de Traktor: el puerto de emisión debe ser un número de 1 a 65535, no {0}. Cámbielo en los ajustes de la fuente.</translation>
    </message>
    <message>
        <source>Traktor broadcast: traktor_nowplaying keeps stopping ({0} times within {1} minutes) and is not started again; no tracks are received. {2}</source>
        <translation>Emisión de Traktor: traktor_nowplaying se detiene una y otra vez ({0} veces en {1} minutos) y no se vuelve a iniciar; no se reciben temas. {2}</translation>
    </message>
    <message>
        <source>hidden</source>
        <translation>oculto</translation>
    </message>
    <message>
        <source>instrumental</source>
        <translation>instrumental</translation>
    </message>
    <message>
        <source>⚠ Session file had disappeared and was recreated at {0} (see log)</source>
        <translation>⚠ El archivo de sesión había desaparecido y se volvió a crear en {0} (ver el registro)</translation>
    </message>
    <message>
        <source>⚠ Session file not writable: {0} track(s) waiting, retrying (see log)</source>
        <translation>⚠ No se puede escribir el archivo de sesión: {0} tema(s) en espera, reintentando (ver el registro)</translation>
    </message>
    <message>
        <source>Carousel</source>
        <translation>Carrusel</translation>
    </message>
    <message>
        <source>Track</source>
        <translation>Tema</translation>
    </message>
    <message>
        <source>Artwork</source>
        <translation>Portada</translation>
    </message>
    <message>
        <source>Clock</source>
        <translation>Reloj</translation>
    </message>
</context>
</TS>
