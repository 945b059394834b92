<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>App</name>
    <message>
        <source>Morvane converter</source>
        <translation>Convertisseur Morvane</translation>
    </message>
</context>
<context>
    <name>ConversionJob</name>
    <message>
        <source>The program %1 was not found. It comes with the Debian package &quot;webp&quot;: install it with &quot;sudo apt install webp&quot;.</source>
        <translation>Le programme %1 est introuvable. Il fait partie du paquet Debian «&#xa0;webp&#xa0;»&#xa0;: installez-le avec «&#xa0;sudo apt install webp&#xa0;».</translation>
    </message>
    <message>
        <source>The program %1 could not be started: %2.</source>
        <translation>Le programme %1 n’a pas pu être lancé&#xa0;: %2.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the input a pipe or a device?</source>
        <translation>%1 n’a fait aucun progrès pendant %2&#xa0;s&#x202f;; l’entrée est-elle un tube ou un périphérique&#x202f;?</translation>
    </message>
    <message>
        <source>%1 stopped before it had finished.</source>
        <translation>%1 s’est arrêté avant d’avoir terminé.</translation>
    </message>
    <message>
        <source>%1 ended with status %2.</source>
        <translation>%1 s’est terminé avec le statut %2.</translation>
    </message>
    <message>
        <source>%1 reported success without an output file.</source>
        <translation>%1 a signalé un succès sans fichier de sortie.</translation>
    </message>
    <message>
        <source>%1 reported success but the file it wrote is incomplete.</source>
        <translation>%1 a signalé un succès, mais le fichier qu’il a écrit est incomplet.</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s; is the output a pipe nobody reads?</source>
        <translation>%1 n’a fait aucun progrès pendant %2&#xa0;s&#x202f;; la sortie est-elle un tube que personne ne lit&#x202f;?</translation>
    </message>
    <message>
        <source>it is not executable</source>
        <translation>le fichier n’est pas exécutable</translation>
    </message>
    <message>
        <source>%1 made no progress for %2 s after the program was quit, and was stopped.</source>
        <translation>%1 n’a fait aucun progrès pendant %2&#xa0;s après la fermeture du programme et a été arrêté.</translation>
    </message>
    <message>
        <source>Cannot read %1: %2.</source>
        <translation>Impossible de lire %1&#xa0;: %2.</translation>
    </message>
    <message>
        <source>The colour profile of %1 is too large for a PNG file: the PNG would lose it.</source>
        <translation>Le profil de couleur de %1 est trop grand pour un fichier PNG&#xa0;: le PNG le perdrait.</translation>
    </message>
    <message>
        <source>The disk did not finish writing the result for %1 s after the program was quit; the conversion was discarded, and %2 was kept as it was.</source>
        <translation>Le disque n’a pas fini d’écrire le résultat %1&#xa0;s après la fermeture du programme ; la conversion a été abandonnée et %2 a été conservé tel quel.</translation>
    </message>
    <message>
        <source>The disk did not finish writing %1 for %2 s after the program was quit; it may be incomplete.</source>
        <translation>Le disque n’a pas fini d’écrire %1 %2&#xa0;s après la fermeture du programme ; le fichier est peut-être incomplet.</translation>
    </message>
</context>
<context>
    <name>MainMenuBar</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>É&amp;dition</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Co&amp;uper</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copier</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>C&amp;oller</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>&amp;Supprimer</translation>
    </message>
    <message>
        <source>Select &amp;All</source>
        <translation>Tout sé&amp;lectionner</translation>
    </message>
</context>
<context>
    <name>Notifier</name>
    <message>
        <source>Show</source>
        <translation>Afficher</translation>
    </message>
    <message>
        <source>Show in Folder</source>
        <translation>Afficher dans le dossier</translation>
    </message>
</context>
<context>
    <name>OutputPlacement</name>
    <message>
        <source>Cannot write in the folder %1: %2.</source>
        <translation>Impossible d’écrire dans le dossier %1&#xa0;: %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: the disk could not store the result (%2).</source>
        <translation>Impossible d’écrire %1&#xa0;: le disque n’a pas pu enregistrer le résultat (%2).</translation>
    </message>
    <message>
        <source>Cannot write %1: it is no longer a regular file.</source>
        <translation>Impossible d’écrire %1&#xa0;: ce n’est plus un fichier ordinaire.</translation>
    </message>
    <message>
        <source>The file %1 may now be incomplete.</source>
        <translation>Le fichier %1 est peut-être désormais incomplet.</translation>
    </message>
    <message>
        <source>Cannot write %1: %2.</source>
        <translation>Impossible d’écrire %1&#xa0;: %2.</translation>
    </message>
    <message>
        <source>The disk is full: there is no room for %1.</source>
        <translation>Le disque est plein&#xa0;: il n’y a plus de place pour %1.</translation>
    </message>
    <message>
        <source>Cannot write %1: its folder %2 was removed during the conversion.</source>
        <translation>Impossible d’écrire %1&#xa0;: son dossier %2 a été supprimé pendant la conversion.</translation>
    </message>
    <message>
        <source>Cannot write in the working folder: %1.</source>
        <translation>Impossible d’écrire dans le dossier de travail&#xa0;: %1.</translation>
    </message>
    <message>
        <source>The temporary folder %1 is full: there is no room to convert %2.</source>
        <translation>Le dossier temporaire %1 est plein&#xa0;: il n’y a plus de place pour convertir %2.</translation>
    </message>
    <message>
        <source>Cannot write %1: a symbolic link to %2 appeared at %3 during the conversion. It was not followed, and nothing was changed.</source>
        <translation>Impossible d’écrire %1&#xa0;: un lien symbolique vers %2 est apparu à %3 pendant la conversion. Il n’a pas été suivi, et rien n’a été modifié.</translation>
    </message>
</context>
<context>
    <name>SectionConversion</name>
    <message>
        <source>WebP to PNG conversion failed</source>
        <translation>Échec de la conversion de WebP en PNG</translation>
    </message>
    <message>
        <source>PNG to WebP conversion failed</source>
        <translation>Échec de la conversion de PNG en WebP</translation>
    </message>
    <message>
        <source>Could not convert the WebP file to PNG.</source>
        <translation>Impossible de convertir le fichier WebP en PNG.</translation>
    </message>
    <message>
        <source>Could not convert the PNG file to WebP.</source>
        <translation>Impossible de convertir le fichier PNG en WebP.</translation>
    </message>
    <message>
        <source>Input: %1</source>
        <translation>Entrée&#xa0;: %1</translation>
    </message>
    <message>
        <source>Output: %1</source>
        <translation>Sortie&#xa0;: %1</translation>
    </message>
    <message>
        <source>Converting %1 to WebP</source>
        <translation>Conversion de %1 en WebP</translation>
    </message>
    <message>
        <source>%1 is ready</source>
        <translation>%1 est prêt</translation>
    </message>
    <message>
        <source>%1 (from %2, %3)</source>
        <translation>%1 (depuis %2, %3)</translation>
    </message>
    <message>
        <source>%1 could not be converted to PNG</source>
        <translation>Impossible de convertir %1 en PNG</translation>
    </message>
    <message>
        <source>%1 could not be converted to WebP</source>
        <translation>Impossible de convertir %1 en WebP</translation>
    </message>
</context>
<context>
    <name>Window1</name>
    <message>
        <source>Morvane converter</source>
        <translation>Convertisseur Morvane</translation>
    </message>
    <message>
        <source>.webp</source>
        <translation>.webp</translation>
    </message>
    <message>
        <source>WebP file to read</source>
        <translation>Fichier WebP à lire</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>Parcourir</translation>
    </message>
    <message>
        <source>Convert</source>
        <translation>Convertir</translation>
    </message>
    <message>
        <source>.png</source>
        <translation>.png</translation>
    </message>
    <message>
        <source>PNG file to write</source>
        <translation>Fichier PNG à écrire</translation>
    </message>
    <message>
        <source>PNG file to read</source>
        <translation>Fichier PNG à lire</translation>
    </message>
    <message>
        <source>WebP file to write</source>
        <translation>Fichier WebP à écrire</translation>
    </message>
    <message>
        <source>quality 0-100</source>
        <translation>qualité 0-100</translation>
    </message>
    <message>
        <source>WebP quality, 0 to 100</source>
        <translation>Qualité WebP, de 0 à 100</translation>
    </message>
    <message>
        <source>.webp to .png</source>
        <translation>.webp vers .png</translation>
    </message>
    <message>
        <source>.png to .webp</source>
        <translation>.png vers .webp</translation>
    </message>
    <message>
        <source>Browse for the WebP file to read</source>
        <translation>Parcourir pour choisir le fichier WebP à lire</translation>
    </message>
    <message>
        <source>Convert the WebP file to PNG</source>
        <translation>Convertir le fichier WebP en PNG</translation>
    </message>
    <message>
        <source>Browse for the PNG file to write</source>
        <translation>Parcourir pour choisir le fichier PNG à écrire</translation>
    </message>
    <message>
        <source>Browse for the PNG file to read</source>
        <translation>Parcourir pour choisir le fichier PNG à lire</translation>
    </message>
    <message>
        <source>Browse for the WebP file to write</source>
        <translation>Parcourir pour choisir le fichier WebP à écrire</translation>
    </message>
    <message>
        <source>Convert the PNG file to WebP</source>
        <translation>Convertir le fichier PNG en WebP</translation>
    </message>
    <message>
        <source>Badge: a picture turned into WebP</source>
        <translation>Badge&#xa0;: une image convertie en WebP</translation>
    </message>
    <message>
        <source>Image file *.png</source>
        <translation>Fichier image *.png</translation>
    </message>
    <message>
        <source>Untitled.png</source>
        <translation>Sans titre.png</translation>
    </message>
    <message>
        <source>Image file *.webp</source>
        <translation>Fichier image *.webp</translation>
    </message>
    <message>
        <source>Untitled.webp</source>
        <translation>Sans titre.webp</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Arrêter</translation>
    </message>
    <message>
        <source>Stop converting the WebP file to PNG</source>
        <translation>Arrêter la conversion du fichier WebP en PNG</translation>
    </message>
    <message>
        <source>Stop converting the PNG file to WebP</source>
        <translation>Arrêter la conversion du fichier PNG en WebP</translation>
    </message>
</context>
</TS>
